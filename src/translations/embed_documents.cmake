# Writes a C++ source that holds the catalogue documents as byte arrays, so the program carries its
# texts inside and never reads them from disk.
#   cmake -DGERMAN=<de.toml> -DENGLISH=<en.toml> -DOUTPUT=<file.cpp> -P embed_documents.cmake
function(bytes_of path out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "catalogue document ${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the list into lines of 16 bytes to keep the generated file readable.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

bytes_of("${GERMAN}" german_bytes)
bytes_of("${ENGLISH}" english_bytes)

set(content "// Generated from de.toml and en.toml at build time; do not edit.
#include \"translations/embedded.h\"

namespace translations::embedded {

namespace {

constexpr unsigned char kGerman[] = {
    ${german_bytes}
};

constexpr unsigned char kEnglish[] = {
    ${english_bytes}
};

}  // namespace

std::string_view german_document() {
    return {reinterpret_cast<const char*>(kGerman), sizeof kGerman};
}

std::string_view english_document() {
    return {reinterpret_cast<const char*>(kEnglish), sizeof kEnglish};
}

}  // namespace translations::embedded
")

# Only touch the output when it changes, so an unchanged catalogue does not trigger a rebuild.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
