// A writer of shader files ("SHDR") for tests, fuzz seeds and benchmarks: it
// writes exactly what the description says, so a test can also describe a
// broken file (a bad slot, an index past its list, a wrong version) and cut
// the bytes anywhere.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/file.h"

namespace shdr {

using Bytes = std::vector<uint8_t>;

// Describes a shader file in plain structs and turns the description into bytes. Write walks a
// ShaderFileDesc in one fixed order: header, buffers with their parameters, image names, link
// lists, code blobs, techniques, then computes. The pieces refer to each other by position: a
// stage names its code blob and link lists by index, and a link pairs a slot with an index.
// MainLike fills in a complete description that a test can change before writing it.
struct Record {
  int32_t cpu_offset, gpu_offset, size;
};

// The value of elements picks the layout in PutParam: the strides reach the file only when it is 2
// or more.
struct Param {
  std::string name;
  int32_t cpu_size = 0, gpu_size = 0, elements = 0;
  std::vector<Record> records;  // every record, or element 0's for arrays
  uint16_t gpu_stride = 0, cpu_stride = 0;  // arrays only
  std::vector<uint8_t> defaults;            // written when not empty (gpu_size bytes)
};

struct Buffer {
  std::string name;
  uint32_t size = 0;
  int8_t slot = -1;
  std::vector<Param> params;
};

struct Link {
  uint8_t slot;
  uint16_t index;
};
using LinkList = std::vector<Link>;

// The link fields pick a whole list from ShaderFileDesc, not a single link. Their default 0 means
// "no links" only if list 0 is empty, as MainLike arranges.
struct Stage {
  uint32_t code = 0xFFFFFFFFu;  // none
  uint16_t buffer_links = 0, image_links = 0;
};

using Pairs = std::vector<std::pair<uint32_t, int32_t>>;

struct Technique {
  std::string name;
  Stage stages[4];  // vertex, hull, domain, pixel
  std::vector<uint16_t> buffers;
  Pairs pairs;  // version 1
};

struct Compute {
  std::string name;
  uint32_t code = 0;
  uint16_t buffer_links = 0, image_links = 0, rw_image_links = 0;
  std::vector<uint16_t> buffers;
  Pairs pairs;
};

struct ShaderFileDesc {
  std::string magic = "SHDR";
  uint8_t api = 2;
  uint32_t version = 1;
  std::vector<Buffer> buffers;
  std::vector<std::string> images, rw_images;
  std::vector<LinkList> buffer_links, image_links, rw_image_links;
  std::vector<Bytes> code[5];  // vertex, hull, domain, pixel, compute
  std::vector<Technique> techniques;
  std::vector<Compute> computes;
};

namespace detail {

// Writes the value's bytes in host order. Callers spell out T because it sets the width in the
// file: a plain 0 or 1 would otherwise go out as a four-byte int.
template <typename T> void Put(OV::File& f, T v) { f.put(&v, int(sizeof(T))); }

inline void PutLinks(OV::File& f, const std::vector<LinkList>& lists) {
  f.putVarUInt(uint32_t(lists.size()));
  for (const LinkList& list : lists) {
    f.putVarUInt(uint32_t(list.size()));
    for (const Link& l : list) {
      // The fields go out one by one because Link has a padding byte in memory: a link takes three
      // bytes in the file and four in the struct.
      Put<uint8_t>(f, l.slot);
      Put<uint16_t>(f, l.index);
    }
  }
}

inline void PutPairs(OV::File& f, uint32_t version, const Pairs& pairs) {
  // Only the low byte of the version counts, so 0x100 acts like version 0. Not even a zero count
  // is written then.
  if ((version & 0xFF) < 1) return;
  f.putVarUInt(uint32_t(pairs.size()));
  for (const auto& p : pairs) {
    f.putVarUInt(p.first);
    f.putVarInt(p.second);
  }
}

inline void PutIndexes(OV::File& f, const std::vector<uint16_t>& indexes) {
  f.putVarUInt(uint32_t(indexes.size()));
  for (uint16_t i : indexes) Put<uint16_t>(f, i);
}

inline void PutParam(OV::File& f, const Param& p) {
  f.putStr(p.name.c_str());
  Put<int32_t>(f, p.cpu_size);
  Put<int32_t>(f, p.gpu_size);
  Put<int32_t>(f, p.elements);
  // Up to one element, the record count is a var-int. Arrays store both strides and a 16-bit count
  // instead: two elements with strides of 16 and one record give 16, 16, 1 in six bytes.
  if (p.elements <= 1) {
    f.putVarUInt(uint32_t(p.records.size()));
  } else {
    Put<uint16_t>(f, p.gpu_stride);
    Put<uint16_t>(f, p.cpu_stride);
    Put<uint16_t>(f, uint16_t(p.records.size()));
  }
  // Record is three int32 values without padding, so its memory is already the 12-byte file form.
  for (const Record& r : p.records) f.put(&r, 12);
  // Only this flag announces the defaults. No length follows, so their size has to agree with
  // gpu_size.
  Put<uint8_t>(f, p.defaults.empty() ? 0 : 1);
  if (!p.defaults.empty()) f.put(p.defaults.data(), int(p.defaults.size()));
}

}  // namespace detail

inline Bytes Write(const ShaderFileDesc& d) {
  using namespace detail;
  OV::File f;
  f.openWriteMemBlocks(65536);
  f.put(d.magic.data(), int(d.magic.size()));
  Put<uint8_t>(f, d.api);
  f.putVarUInt(d.version);

  f.putVarUInt(uint32_t(d.buffers.size()));
  for (const Buffer& b : d.buffers) {
    f.putStr(b.name.c_str());
    f.putVarUInt(b.size);
    Put<int8_t>(f, b.slot);
    f.putVarUInt(uint32_t(b.params.size()));
    for (const Param& p : b.params) PutParam(f, p);
  }
  for (const auto* names : {&d.images, &d.rw_images}) {
    f.putVarUInt(uint32_t(names->size()));
    for (const std::string& n : *names) f.putStr(n.c_str());
  }
  PutLinks(f, d.buffer_links);
  PutLinks(f, d.image_links);
  PutLinks(f, d.rw_image_links);
  // All five lists are written, in stage order. A stage without code still takes its zero count,
  // which keeps the later lists in place.
  for (const std::vector<Bytes>& list : d.code) {
    f.putVarUInt(uint32_t(list.size()));
    for (const Bytes& code : list) {
      f.putVarUInt(uint32_t(code.size()));
      if (!code.empty()) f.put(code.data(), int(code.size()));
    }
  }
  f.putVarUInt(uint32_t(d.techniques.size()));
  for (const Technique& t : d.techniques) {
    f.putStr(t.name.c_str());
    // All four stages are written, eight bytes each, so an unused one still takes its place with
    // the "none" code.
    for (const Stage& s : t.stages) {
      Put<uint32_t>(f, s.code);
      Put<uint16_t>(f, s.buffer_links);
      Put<uint16_t>(f, s.image_links);
    }
    PutIndexes(f, t.buffers);
    PutPairs(f, d.version, t.pairs);
  }
  f.putVarUInt(uint32_t(d.computes.size()));
  for (const Compute& c : d.computes) {
    f.putStr(c.name.c_str());
    Put<uint32_t>(f, c.code);
    Put<uint16_t>(f, c.buffer_links);
    Put<uint16_t>(f, c.image_links);
    Put<uint16_t>(f, c.rw_image_links);
    PutIndexes(f, c.buffers);
    PutPairs(f, d.version, c.pairs);
  }

  Bytes out(size_t(f.size()));
  // Writing left the position at the end, so it goes back to the start before the read.
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

// A file shaped like the main shader: "count" techniques over one vertex and
// one pixel stage, the eight slotted buffers, a colour array and a texture.
inline ShaderFileDesc MainLike(int count) {
  ShaderFileDesc d;
  const char* slotted[8] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
  // Each buffer's slot equals its index in the list, which the links below rely on.
  for (int i = 0; i < 8; i++) d.buffers.push_back({slotted[i], 256, int8_t(i), {}});
  // Two elements of 16 bytes make the size of 32, and the single record describes element 0 only.
  d.buffers[7].params.push_back({"Color", 32, 32, 2, {{0, 0, 16}}, 16, 16, {}});
  d.buffers[0].params.push_back({"Time", 4, 4, 0, {{0, 0, 4}}, 0, 0, {}});
  d.buffers[6].params.push_back({"Coords", 16, 16, 0, {{0, 0, 16}}, 0, 0, {}});
  d.images = {"Img", "Img1"};
  // List 0 is the empty one for stages that bind nothing. List 1 ties slot 0 to buffer 0 (Frame)
  // and slot 7 to buffer 7 (Color).
  d.buffer_links = {{}, {{0, 0}, {7, 7}}};
  d.image_links = {{}, {{0, 0}}};
  d.rw_image_links = {{}};
  d.code[0] = {Bytes{1, 2, 3}};
  d.code[3] = {Bytes{4, 5}};
  for (int i = 0; i < count; i++) {
    Technique t;
    char name[32];
    // Zero padding keeps the names in index order when sorted, up to 99999: index 42 gives
    // Tech00042.
    snprintf(name, sizeof(name), "Tech%05d", i);
    t.name = name;
    t.stages[0] = {0, 1, 0};
    // Vertex and pixel each use blob 0 of their own code list and buffer list 1. Only the pixel
    // stage takes image list 1, and the two stages between keep the "none" code.
    t.stages[3] = {0, 1, 1};
    t.buffers = {0, 7};
    t.pairs = {{uint32_t(i), -1}};
    d.techniques.push_back(t);
  }
  return d;
}

}  // namespace shdr
