# Writes OUT, a C++ source defining `std::string_view NAME` in namespace vt with the bytes of IN.
# Run at build time: cmake -DIN=... -DOUT=... -DNAME=... -P embed_text.cmake
file(READ "${IN}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${bytes}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" chars "${chars}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}.\n"
  "#include <string_view>\n\n"
  "namespace vt {\nnamespace {\nconstexpr char kBytes[${size} + 1] = {\n${chars}'\\0'};\n}  // namespace\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}(kBytes, ${size});\n}  // namespace vt\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
