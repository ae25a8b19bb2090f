/*
 * Builds installer command-line text as plain strings. installer_arguments lists the words, and
 * installer_parameter_text quotes each and joins them with spaces. msiexec_parameter_text quotes
 * the package path and nests the program's quoted arguments inside one property value.
 * quote_windows_argument is the single quoting rule all of them use.
 */
#include "platform/windows/installer_arguments.hpp"

namespace vh::platform::windows {
namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string quoted_program_args(const std::vector<std::string>& program_args) {
  std::vector<std::string> quoted;
  for (const std::string& argument : program_args) {
    quoted.push_back(quote_windows_argument(argument));
  }
  return join(quoted);
}

}  // namespace

std::vector<std::string> installer_arguments(InstallMode mode,
                                             const std::vector<std::string>& program_args,
                                             const std::vector<std::string>& extra_args) {
  std::vector<std::string> words;
  switch (mode) {
    case InstallMode::Passive:
      words = {"/P", "/R"};
      break;
    case InstallMode::Quiet:
      words = {"/S", "/R"};
      break;
    case InstallMode::BasicUi:
      break;
  }
  words.push_back("/UPDATE");
  words.push_back("/ARGS");
  // Words are unquoted here; quoting happens only in installer_parameter_text.
  words.insert(words.end(), program_args.begin(), program_args.end());
  words.insert(words.end(), extra_args.begin(), extra_args.end());
  return words;
}

std::string quote_windows_argument(std::string_view argument) {
  // A plain word such as "abc" is kept; an empty one becomes two quote marks.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it, so each one is doubled and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote would escape it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string installer_parameter_text(InstallMode mode, const std::vector<std::string>& program_args,
                                     const std::vector<std::string>& extra_args) {
  std::vector<std::string> words;
  for (const std::string& word : installer_arguments(mode, program_args, extra_args)) {
    words.push_back(quote_windows_argument(word));
  }
  return join(words);
}

std::string msiexec_path(const std::optional<std::string>& system_root) {
  if (!system_root) return "msiexec.exe";
  std::string path = *system_root;
  // A separator is added only when missing; an empty root leaves a relative System32 path.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "System32\\msiexec.exe";
}

std::string msiexec_parameter_text(std::string_view package_path, InstallMode mode,
                                   const std::vector<std::string>& program_args) {
  const char* mode_argument = mode == InstallMode::Passive ? "/passive"
                              : mode == InstallMode::Quiet ? "/quiet"
                                                           : "/qb+";
  // The program's arguments travel as one property value; msiexec reads a quote inside a
  // quoted property value when it is doubled.
  const std::string launch_args = quoted_program_args(program_args);
  std::string property = "LAUNCHAPPARGS=";
  // Without program arguments the property is set to an empty value.
  if (!launch_args.empty()) {
    property += '"';
    // E.g. the arguments {"a b"} are first quoted as "a b", then every quote is doubled, giving
    // LAUNCHAPPARGS="""a b""".
    for (const char c : launch_args) property += c == '"' ? std::string("\"\"") : std::string(1, c);
    property += '"';
  }
  return "/i " + quote_windows_argument(package_path) + " " + mode_argument +
         " /promptrestart AUTOLAUNCHAPP=True " + property;
}

}  // namespace vh::platform::windows
