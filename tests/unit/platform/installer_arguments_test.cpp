/*
 * Checks how the Windows installer launch text is built: which words each install mode adds, how
 * arguments are quoted for the Windows command-line splitter, and where msiexec is found and what
 * it is handed.
 */
#include "platform/windows/installer_arguments.hpp"

#include <gtest/gtest.h>

namespace vh::platform::windows {
namespace {

TEST(WindowsLaunch, InstallerParameterWords) {
  // Passive puts /P /R before /UPDATE /ARGS, Quiet puts /S /R there, and BasicUi adds neither.
  EXPECT_EQ(installer_parameter_text(InstallMode::Passive, {}, {}), "/P /R /UPDATE /ARGS");
  EXPECT_EQ(installer_parameter_text(InstallMode::Quiet, {}, {}), "/S /R /UPDATE /ARGS");
  EXPECT_EQ(installer_parameter_text(InstallMode::BasicUi, {}, {}), "/UPDATE /ARGS");
  // Words in the first list are quoted one by one, so "a b" gains quotes, while the second list is
  // appended exactly as given.
  EXPECT_EQ(installer_parameter_text(InstallMode::Passive, {"--x", "a b"}, {"/D=C:\\Jeux"}),
            "/P /R /UPDATE /ARGS --x \"a b\" /D=C:\\Jeux");
  EXPECT_EQ(installer_arguments(InstallMode::Passive, {}, {}),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
}

TEST(WindowsLaunch, ArgumentQuotingRoundTripsThroughTheSplitterRules) {
  EXPECT_EQ(quote_windows_argument("plain"), "plain");
  EXPECT_EQ(quote_windows_argument(""), "\"\"");
  // A trailing backslash is doubled so the closing quote is not read as escaped.
  EXPECT_EQ(quote_windows_argument("C:\\Program Files\\"), "\"C:\\Program Files\\\\\"");
  EXPECT_EQ(quote_windows_argument("say \"hi\""), "\"say \\\"hi\\\"\"");
  // Backslashes just before a quote are doubled and the quote gets one more: two backslashes and a
  // quote become five backslashes and the quote.
  EXPECT_EQ(quote_windows_argument("a\\\\\"b"), "\"a\\\\\\\\\\\"b\"");
}

TEST(WindowsLaunch, MsiexecPathAndArguments) {
  EXPECT_EQ(msiexec_path(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msiexec_path(std::string("C:\\Windows\\")), "C:\\Windows\\System32\\msiexec.exe");
  // With no Windows folder known, only the bare program name is returned.
  EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
  // This path contains a space, so it is quoted; the C:\p.msi path below has none and is not.
  EXPECT_EQ(msiexec_parameter_text("C:\\Temp\\Varnholt Installer-1.2.0-installer.msi",
                                   InstallMode::Passive, {}),
            "/i \"C:\\Temp\\Varnholt Installer-1.2.0-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=");
  EXPECT_EQ(
      msiexec_parameter_text("C:\\p.msi", InstallMode::Quiet, {"--a", "b c"}),
      "/i C:\\p.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--a \"\"b c\"\"\"");
  EXPECT_EQ(msiexec_parameter_text("C:\\p.msi", InstallMode::BasicUi, {}).substr(0, 16),
            "/i C:\\p.msi /qb+");
}

}  // namespace
}  // namespace vh::platform::windows
