// Buffer tests run twice: in CPU memory (no GPU device) and in Metal buffers
// on the machine's Vulkan driver under the validation layer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"

namespace ov_test {

enum class Storage { Cpu, Gpu };

inline std::string StorageName(const ::testing::TestParamInfo<Storage>& info) {
  return info.param == Storage::Gpu ? "Gpu" : "Cpu";
}

class BufferTest : public ::testing::TestWithParam<Storage> {
 protected:
  void SetUp() override {
    if (!gpu()) {
      ASSERT_FALSE(OV::MetalAvailable());
      return;
    }
    errors_ = OV::MetalValidationErrors.load();
    OV::MetalCreateOptions o;
    o.width = 64;
    o.height = 48;
    o.validation = true;
    OV::MetalCreate(o);
    ASSERT_TRUE(OV::MetalAvailable());
  }
  void TearDown() override {
    if (!gpu()) return;
    OV::MetalShutdown();
    EXPECT_EQ(OV::MetalValidationErrors.load(), errors_)
        << "validation errors (see " << OV::Str8(OV::LogName()).text() << ")";
  }
  bool gpu() const { return GetParam() == Storage::Gpu; }
  uint32_t errors_ = 0;
};

// A live Metal buffer's serial; 0 once it was handed to retirement.
inline uint64_t Serial(const OV::MetalBuffer* buffer) {
  uint64_t serial;
  uint32_t second;
  OV::MetalBufferSerial(buffer, serial, second);
  return serial;
}

using Bytes = std::vector<uint8_t>;

template <typename Buf>
Bytes Saved(Buf& buf, bool* ok = nullptr) {
  OV::File f;
  f.openWriteMemBlocks(4096);
  bool saved = buf.save(f);
  if (ok) *ok = saved;
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

template <typename Buf>
bool Load(Buf& buf, const Bytes& bytes) {
  OV::File f(bytes.data(), int(bytes.size()));
  return buf.load(f);
}

// Little-endian fields as the file forms lay them out.
inline void PutI32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

}  // namespace ov_test
