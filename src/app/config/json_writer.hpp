#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vh {

// Appends JSON values to one growable buffer; the caller places brackets, commas and keys.
class JsonWriter {
 public:
  JsonWriter();

  JsonWriter& raw(std::string_view text);
  JsonWriter& string(std::string_view text);
  JsonWriter& key(std::string_view name);  // compact: "name":
  JsonWriter& u64(std::uint64_t value);
  JsonWriter& f32(float value);

  std::string take() { return std::move(buffer_); }

 private:
  std::string buffer_;
};

// The shortest text that reads back as the same float, laid out as the page and config.json
// expect it: 50.0, 12.5, 0.00001, 1e-7; NaN and the infinities give null.
void append_json_f32(std::string& out, float value);

// The text as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vh
