// fuzz_seeds <folder>: writes each fuzz target's seed corpus into
// <folder>/<target>/, made by the project's own writers (the Pak writer, the
// codecs, the chunk and text writers, the release tool's manifest text, the
// install state formatters), plus the inputs of faults found before.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/file_text.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/render/ind_buf.h"
#include "engine/render/vtx_buf.h"
#include "launcher/install/install_state.h"
#include "launcher/install/manifest.h"
#include "tools/pak/pak_writer.h"
#include "tools/release/manifest_text.h"
#include "tests/support/gui_bytes.h"
#include "tests/support/mshr_builder.h"
#include "tests/support/shdr_writer.h"
#include "tests/support/tool_made_shader.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes AllOf(OV::File& f) {
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

// Compressible bytes with some structure, the same on every run.
Bytes Sample(size_t n, uint32_t seed = 7) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    b[i] = uint8_t((i / 37) % 5 == 0 ? (seed >> 24) : "ironvale"[i % 8]);
  }
  return b;
}

Bytes Compressed(const Bytes& data, int type) {
  OV::File src(data.data(), int(data.size())), dest;
  dest.openWriteMemBlocks(65536);
  OV::CompressRaw(src, dest, type, 9, false);
  return AllOf(dest);
}

// --- Per target ---

std::vector<Bytes> PakSeeds() {
  pak_tool::Entry dir{u"Gui"};
  dir.children.push_back({u"button.img", 0, OV::COMPRESS_ZLIB, 9, Sample(3000)});
  dir.children.push_back({u"shadow.img", 0, OV::COMPRESS_LZ4, 9, Sample(70000, 3)});
  const std::vector<pak_tool::Entry> roots = {{u"readme.txt", 0, 0, 9, Text("plain text")},
                                              {u"big", 0, OV::COMPRESS_ZSTD, 9, Sample(140000, 5)}, dir};
  std::vector<Bytes> out;
  for (int version = 0; version <= 6; version++) out.push_back(pak_tool::WritePak(roots, version));
  // Version 2 with a record offset near INT64_MAX (its old header is read first).
  pak_tool::Layout layout;
  Bytes hostile = pak_tool::WritePak({{u"a", 0, OV::COMPRESS_ZLIB, 9, Sample(100)}}, 2, &layout);
  for (int i = 0; i < 8; i++) hostile[size_t(layout.records + 20 + i)] = i == 7 ? 0x7F : 0xF0;
  out.push_back(hostile);
  return out;
}

std::vector<Bytes> DecompressSeeds() {
  std::vector<Bytes> out;
  const int types[] = {OV::COMPRESS_NONE, OV::COMPRESS_ZLIB, OV::COMPRESS_LZMA, OV::COMPRESS_LZ4,
                       OV::COMPRESS_ZSTD};
  for (int t = 0; t < 5; t++) {
    for (size_t n : {size_t(100), size_t(70000), size_t(200000)}) {
      Bytes data = Sample(n, uint32_t(t + 1)), raw = Compressed(data, types[t]);
      Bytes seed = {uint8_t(t << 1), uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
      seed.insert(seed.end(), raw.begin(), raw.end());
      out.push_back(seed);
    }
    // The header form of Compress.
    Bytes data = Sample(5000, 9);
    OV::File src(data.data(), int(data.size())), dest;
    dest.openWriteMemBlocks(4096);
    OV::Compress(src, dest, types[t], 9, false);
    Bytes seed = {0x80, 0, 0, 0}, framed = AllOf(dest);
    seed.insert(seed.end(), framed.begin(), framed.end());
    out.push_back(seed);
  }
  // LZMA of unknown size whose header asks for a 4 GiB dictionary.
  out.push_back({0x44, 0, 0, 0, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0});
  return out;
}

std::vector<Bytes> ChunkSeeds() {
  OV::File f;
  f.openWriteMemBlocks(4096);
  {
    OV::ChunkWriter w(f);
    OV::File* c = w.beginChunk(u"Mesh", 3);
    c->putStr(u"name").putVarUInt(42);
    w.endChunk();
    c = w.beginChunk(u"Nested", 1);
    {
      OV::ChunkWriter inner;
      inner.append(*c);
      OV::File* n = inner.beginChunk(u"Inner", 2);
      n->putStr32(OV::Str(u"deep"));
      inner.endChunk();
      inner.end();
    }
    w.endChunk();
    w.end();
  }
  // A window claiming more than its data, with a nested list past the end.
  const Bytes window = {0x43, 0x48, 0x4e, 0x4b, 0x03, 0x00, 0x60, 0x20, 0x8e, 0x65, 0x94, 0x43, 0x48,
                        0x4e, 0x4b, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x93};
  return {AllOf(f), window};
}

std::vector<Bytes> FileEncodingSeeds() {
  OV::File f;
  f.openWriteMemBlocks(4096);
  f.putVarUInt(300).putVarULong(1ull << 40).putVarInt(-5).putStr(u"wide \u00e9").putStr("narrow").putStr32(
      OV::Str(u"thirty-two"));
  Bytes body = AllOf(f), seed = {0x00};
  seed.insert(seed.end(), body.begin(), body.end());
  return {seed};
}

std::vector<Bytes> FileTextSeeds() {
  std::vector<Bytes> out;
  for (int encoding = 0; encoding < 4; encoding++) {
    OV::FileText t;
    t.openWriteMem(encoding);
    t.putLine(u"first line").putLine(u"caf\u00e9 \U0001F600").putText(u"no newline");
    Bytes body = AllOf(t.file), seed = {uint8_t(encoding)};
    seed.insert(seed.end(), body.begin(), body.end());
    out.push_back(seed);
  }
  return out;
}

ivninstall::Manifest SampleManifest() {
  ivninstall::Manifest m;
  m.buildId = "b-1042";
  m.clientVersion = "1.4.2";
  m.minLauncherVersion = "1.0.0";
  m.platform = "macos";
  m.tree.push_back({"Game.app/Contents/MacOS/game", std::string(64, 'a'), "base", 1024, 512, true});
  m.tree.push_back({"data/voices/en.pak", std::string(64, 'b'), "voice-en", 4096, 0, false});
  return m;
}

std::vector<Bytes> JsonSeeds() {
  return {Text(ivnrelease::manifestText(SampleManifest())),
          Text("{\"access_token\":\"x\\u00e9\",\"expires_in\":3600,\"ok\":true,\"list\":[1,-2.5e3,null]}")};
}

std::vector<Bytes> ManifestSeeds() { return {Text(ivnrelease::manifestText(SampleManifest()))}; }

std::vector<Bytes> InstallStateSeeds() {
  ivn::HashCache cache;
  cache["Game.app/Contents/MacOS/game"] = {std::string(64, 'c'), 1024, 1700000000};
  cache["data/a b.pak"] = {std::string(64, 'd'), 7, 1};
  ivn::InstallOptions options;
  options.tier = "high";
  options.voiceLangs = {"en", "fr"};
  return {Text(ivn::formatVersionFile({"1.4.2", "b-1042"})), Text(ivn::formatInstallOptions(options)),
          Text(ivn::formatHashCache(cache))};
}

std::vector<Bytes> SignInCallbackSeeds() {
  return {Text("GET /callback?code=abc%20def&state=st4te-Value_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
          Text("GET /callback?error=access_denied&error_description=No%2Bway&state=st4te-Value_1 HTTP/1.1\r\n\r\n"),
          Text("GET /favicon.ico HTTP/1.1\r\n\r\n")};
}

// The first byte picks a plain GET (0) or a range of 50 bytes (1).
// Written main-like files of both versions with a compute shader, and the
// shader tool's own file with all its truncations.
std::vector<Bytes> ShdrSeeds() {
  shdr::ShaderFileDesc d = shdr::MainLike(6);
  d.rw_images = {"Out"};
  d.rw_image_links = {{}, {{3, 0}}};
  d.code[4] = {Bytes{7, 7}};
  d.computes.push_back({"Blur", 0, 1, 1, 1, {0, 7}, {{1, -2}}});
  d.buffers[1].params.push_back({"ViewMatrix", 192, 192, 4, {{0, 0, 48}}, 48, 48, {}});
  std::vector<Bytes> out = {shdr::Write(d)};
  d.version = 0;
  out.push_back(shdr::Write(d));
  // The shader tool's own output, whole and cut at every offset.
  const Bytes full = ovtest::ToolMadeMain(3);
  if (full.empty()) std::exit(1);
  out.push_back(full);
  for (size_t n = 0; n < full.size(); n++) out.emplace_back(full.begin(), full.begin() + long(n));
  return out;
}

std::vector<Bytes> HttpReplySeeds() {
  const std::string body(50, 'b');
  return {Text(std::string(1, '\0') + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified: Tue, 15 Nov 1994 "
                                     "08:12:31 GMT\r\n\r\nhello"),
          Text(std::string(1, '\0') + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
          Text(std::string(1, '\1') + "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-149/1000\r\n"
                                     "Content-Length: 50\r\n\r\n" + body),
          Text(std::string(1, '\0') + "HTTP/1.1 301 Moved\r\nLocation: /elsewhere?x=1\r\n\r\n"),
          Text(std::string(1, '\0') + "HTTP/1.1 200 OK\r\n\r\nuntil the close")};
}

// Records as the shader asset tool writes them: bindings of every kind, a
// failed preparation with its reason, a tessellation sub-stage.
std::vector<Bytes> StageFileSeeds() {
  OV::MetalStageFile plain;
  plain.library = "Main";
  plain.function = "main_vs";
  plain.vertex_input_mask = 7;
  plain.constant_mask = 1;
  for (uint8_t kind = 0; kind <= OV::METAL_BIND_STORAGE_IMAGE; kind++) {
    OV::MetalStageBindingRecord b;
    b.kind = kind;
    b.name = kind == OV::METAL_BIND_SAMPLER ? "SamplerPoint" : "Name";
    b.slot = kind;
    b.size = kind == OV::METAL_BIND_BUFFER ? 64 : 0;
    b.cube = kind == OV::METAL_BIND_IMAGE;
    plain.bindings.push_back(b);
  }
  OV::MetalStageFile failed;
  failed.supported = false;
  failed.reason = "no tessellation here";
  OV::MetalStageFile tess = plain;
  tess.variant = 3;
  tess.tessellation_flags = 5;
  std::vector<Bytes> out;
  for (const OV::MetalStageFile* s : {&plain, &failed, &tess}) {
    OV::File f;
    f.openWriteMemBlocks(4096);
    OV::MetalWriteStageFile(f, *s);
    out.push_back(AllOf(f));
  }
  return out;
}

std::vector<Bytes> LibraryFileSeeds() {
  OV::MetalLibraryFile library;
  library.entries.push_back({"main_vs", OV::METAL_STAGE_VERTEX, {OV::MetalLibraryFile::SpirvMagic, 0x10300, 0, 8, 0}});
  library.entries.push_back({"main_ps", OV::METAL_STAGE_PIXEL, {OV::MetalLibraryFile::SpirvMagic, 0x10300, 0, 4, 0, 1}});
  OV::File f;
  f.openWriteMemBlocks(4096);
  OV::MetalWriteLibraryFile(f, library);
  return {AllOf(f)};
}

// Vertex and index buffers as the engine saves them (in CPU memory): empty,
// sized without vertices, filled; 16- and 32-bit indices.
std::vector<Bytes> VtxIndBufSeeds() {
  std::vector<Bytes> out;
  auto saved = [&](auto& buf) {
    OV::File f;
    f.openWriteMemBlocks(4096);
    buf.save(f);
    out.push_back(AllOf(f));
  };
  Bytes vertices = Sample(20 * 6);
  OV::VtxBuf empty, sized, filled;
  sized.createRaw(20, 0, false);
  filled.createRaw(20, 6, false, vertices.data());
  for (OV::VtxBuf* vb : {&empty, &sized, &filled}) saved(*vb);
  const uint16_t quads[] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
  const uint32_t wide[] = {0, 70000, 3, 3, 70000, 2};
  OV::IndBuf short_indices, long_indices;
  short_indices.create(12, true, false, quads);
  long_indices.create(6, false, false, wide);
  for (OV::IndBuf* ib : {&short_indices, &long_indices}) saved(*ib);
  return out;
}

// "MSHR" bodies of every version from the tests' byte builder: the quad
// fixture, with bone maps where a version has them, old meshlet records in 9
// and 10, and a full meshlet payload in 11..13.
std::vector<Bytes> MshrSeeds() {
  std::vector<Bytes> out;
  mshr::BoneMap map{};
  for (int i = 0; i < 256; i++) map.table[i] = uint8_t(255 - i);
  map.vertexes = 3;
  for (uint32_t v = 0; v <= 13; v++) {
    mshr::Body s = mshr::Fixture().body(v, 0.5f, v <= 4);
    s.packed = v == 4 || v == 5 ? 4 : 0;
    s.maps = {map};
    s.oldMeshlets = 1;
    if (v >= 11) {
      s.payload.meshlets = 1;
      s.payload.vertexes = {0, 1, 2};
      s.payload.triangles = {0, 1, 2};
      s.payload.palette = {3};
      s.payload.groups = 1;
      s.payload.groupMeshlets = {0};
      s.payload.quant = {1, 2, 3, 4};
      s.payload.skin = {5, 6};
    }
    out.push_back(mshr::Build(s));
  }
  return out;
}

// The forms the test-input settings take, and a few near misses.
std::vector<Bytes> TestInputSeeds() {
  std::vector<Bytes> seeds;
  for (const char* s : {"0.5,-0.25", "0,0;1,1;-1,0.5", "1,0,7", "160+65;65", "0;65", "1+2+3+4+5+6+7+8+9",
                        "65,0,255", "-100", "800x600,1024x768", "3000", "0.016666667", "120", "1e39,nan"})
    seeds.push_back(Text(s));
  return seeds;
}

// The temporal switches, one per line in their order (mode, scale, dynamic, target,
// min, max, hysteresis, rise, fall, debug, self-test).
std::vector<Bytes> TemporalEnvSeeds() {
  std::vector<Bytes> seeds;
  for (const char* s : {"native\n0.75", "\n0.75", "dynamic\n\n1\n8\n0.6\n0.9\n0\n0.1\n0.35\n2\n1", "off\n\n1",
                        "\n\nyes", "\n\n\n\n0.9\n0.6", "legacy\n0.5\n\n\n\n\n\n\n\n2.5", "FIXED\n=", "\nnan"})
    seeds.push_back(Text(s));
  return seeds;
}

// Every FONT version with two pages, a fallback and kerning gaps, built from
// the format's tables (the old versions have no writer), plus a block page.
std::vector<Bytes> FontSeeds() {
  std::vector<Bytes> out;
  for (int version = 0; version <= 6; version++) {
    gui_bytes::FontSpec s;
    s.subPixel = version == 3 ? 1 : 0;
    for (char16_t c : {u'A', u'?', u' ', u'A'}) {
      gui_bytes::FontGlyph g;
      g.chr = c, g.width = 7, g.height = 10, g.image = c == u'?' ? 1 : 0;
      for (int i = 0; i < 8; i++) g.leftGap[i] = uint8_t(i < 4 ? i : 255), g.rightGap[i] = uint8_t(2 * i);
      s.glyphs.push_back(g);
    }
    s.pages = {gui_bytes::FontPage(version, 2, 2, Bytes(16, 0x80)), gui_bytes::FontPage(version, 1, 1, Bytes(4, 9))};
    if (version == 4) s.pages[1] = gui_bytes::GfxV4Body({4, 4, 9, Bytes(8, 0x5A)});
    out.push_back(gui_bytes::FontFile(version, s));
  }
  return out;
}

// Both PIMG versions, uniform and banded, extended and not, over an IMG and a GFX image.
std::vector<Bytes> PanelImageSeeds() {
  std::vector<Bytes> out;
  for (int version : {0, 1}) {
    for (int banded = 0; banded < 2; banded++) {
      gui_bytes::PimgSpec s;
      s.flags[0] = uint8_t(!banded), s.flags[1] = uint8_t(banded), s.flags[2] = uint8_t(banded);
      for (int i = 0; i < 24; i++) s.values[i] = 0.02f * float(i + 1);
      s.padding[0] = s.padding[3] = 0.01f;
      s.image = banded ? gui_bytes::ImgFile(4, 4, Bytes(64, 0x33))
                       : gui_bytes::GfxFile({2, 2, 2, Bytes(16, 0x44)});
      out.push_back(gui_bytes::PimgFile(version, s));
    }
  }
  return out;
}

const std::pair<const char*, std::function<std::vector<Bytes>()>> Targets[] = {
    {"pak", PakSeeds},
    {"decompress", DecompressSeeds},
    {"chunk", ChunkSeeds},
    {"file_encoding", FileEncodingSeeds},
    {"file_text", FileTextSeeds},
    {"json", JsonSeeds},
    {"manifest", ManifestSeeds},
    {"install_state", InstallStateSeeds},
    {"sign_in_callback", SignInCallbackSeeds},
    {"http_reply", HttpReplySeeds},
    {"shdr", ShdrSeeds},
    {"stage_file", StageFileSeeds},
    {"library_file", LibraryFileSeeds},
    {"vtx_ind_buf", VtxIndBufSeeds},
    {"mshr", MshrSeeds},
    {"test_input", TestInputSeeds},
    {"temporal_env", TemporalEnvSeeds},
    {"font", FontSeeds},
    {"panel_image", PanelImageSeeds},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  int written = 0;
  for (const auto& [name, make] : Targets) {
    std::string dir = root + "/" + name;
    mkdir(dir.c_str(), 0755);
    int i = 0;
    for (const Bytes& seed : make()) {
      std::string path = dir + "/seed-" + std::to_string(i++);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        return 1;
      }
      std::fclose(f);
      written++;
    }
  }
  std::printf("fuzz_seeds: %d seeds for %zu targets in %s\n", written, std::size(Targets), root.c_str());
  return 0;
}
