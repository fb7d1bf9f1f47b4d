// Pak writer: lays out a tree of entries as a Pak archive of any format
// version (0 to 6), so test fixtures and shipped data are made from folders
// rather than kept as opaque files. Entries may be compressed with any codec
// the engine has, and the whole archive enciphered as the reader expects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/misc/date_time.h"

namespace OV {
class Cipher;
}

namespace pak_tool {

struct Entry {
  std::u16string name;
  uint8_t flags = 0;  // OV::PAK_FILE_FLAG; directories also get the flag from having children
  // OV::COMPRESS_TYPE of the stored data. Versions 0 and 1 cannot record one,
  // and versions 2 and 3 only in front of data that changes size; such
  // entries, and data that fails to compress, are stored as they are.
  uint8_t compression = 0;
  int level = 9;
  std::vector<uint8_t> data;
  OV::DateTime time;
  std::vector<Entry> children;
};

// Where the writer put things, so tests can damage chosen fields.
struct Layout {
  int64_t names = 0;    // first unit of the name table
  int64_t records = 0;  // first record
  int record_size = 0;
  int64_t data = 0;  // first data byte
  std::vector<std::u16string> order;  // entry names in record order
  std::vector<uint8_t> compression;   // per record: the compression actually written
};

struct Options {
  bool magic1 = false;           // "PAK\1" instead of "PAK\0"
  OV::Cipher* cipher = nullptr;  // header and tables by archive position; entry data per entry from
                                 // version 3 on, else by archive position
};

// The archive; its entries are sorted level by level as lookups need.
std::vector<uint8_t> WritePak(const std::vector<Entry>& roots, int version, Layout* layout = nullptr,
                              const Options& options = {});
// Every file, folder and link below folder, links as their target text.
bool LoadFolder(const std::string& folder, std::vector<Entry>& roots);

}  // namespace pak_tool
