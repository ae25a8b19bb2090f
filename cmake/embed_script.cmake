# Turns one JavaScript file into a C++ source defining it as a string:
#   cmake -DINPUT=<file.js> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_script.cmake
# The script is defined as `extern const char vh::embedded::<SYMBOL>[]`.
file(READ "${INPUT}" content)
set(delimiter "vh_js_")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
set(text "// Generated from ${INPUT}; edit that file instead.\n")
string(APPEND text "namespace vh::embedded {\n")
string(APPEND text "extern const char ${SYMBOL}[];\n")
string(APPEND text "const char ${SYMBOL}[] = R\"${delimiter}(${content})${delimiter}\";\n")
string(APPEND text "}  // namespace vh::embedded\n")
# Rewritten only when it changes, so an unchanged script recompiles nothing.
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
