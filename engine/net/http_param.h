// What a request carries besides its URL: parameters (query, form fields,
// header lines) and files to upload.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/file.h"

namespace OV {

enum HTTP_PARAM_TYPE : uint8_t {
  HTTP_QUERY = 0,       // appended to the URL
  HTTP_FORM_TEXT = 1,   // form field sent as UTF-8
  HTTP_FORM_BYTES = 2,  // form field whose UTF-16 units are bytes (low 8 bits)
  HTTP_HEADER = 3,      // an extra request header line
};

struct HttpParam {
  Str name;
  Str value;
  uint8_t type = HTTP_QUERY;
};

struct HttpFile {
  File stream;  // open for reading where sending starts
  Str name;     // form field and file name; empty: the file's index
  int64_t size = -1;  // bytes to send; -1: to the end of the stream
};

}  // namespace OV
