// fuzz_seeds <folder>: writes each fuzz target's seed corpus into
// <folder>/<target>/, made by the project's own writers (the Pak writer, the
// codecs, the chunk and text writers, the release tool's manifest text, the
// install state formatters, the PNG, IMG and SND writers, the catalog bundle
// writer, the seal list), by the Debian tools the tests use (convert, sox,
// flac, oggenc, opusenc, lame, ffmpeg, zip, plistutil) from those, and from
// the project's own documents and catalogs. A seed whose tool is missing is
// left out. The inputs of faults found before are in tests/fuzz/repro/.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"
#include "engine/file/file_text.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/tabs.h"
#include "engine/gui/window.h"
#include "engine/gpu/metal_stage_file.h"
#include "engine/image/image.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"
#include "engine/scene/water_mesh.h"
#include "engine/render/ind_buf.h"
#include "engine/render/vtx_buf.h"
#include "launcher/apps/bundle_install.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/diagnostics/crash_event.h"
#include "launcher/web/json.h"
#include "launcher/install/install_state.h"
#include "launcher/install/manifest.h"
#include "tests/fuzz/seal_bundle.h"
#include "tools/gamedata/mtrl_writer.h"
#include "tools/gamedata/prtc_writer.h"
#include "tools/gamedata/water_mtrl_writer.h"
#include "tools/gamedata/env_writer.h"
#include "tools/i18n_bundle/bundle_writer.h"
#include "tools/mesh/meshlet_build.h"
#include "tools/pak/pak_writer.h"
#include "tools/snd/snd_writer.h"
#include "tools/release/manifest_text.h"
#include "tools/release/release_object.h"
#include "tools/release/release_signing.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/mesh/cloth_mesh.h"
#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_group.h"
#include "engine/mesh/skeleton.h"
#include "tools/mesh/clms_writer.h"
#include "tools/mesh/mesh_import.h"
#include "tests/support/enum_bytes.h"
#include "tests/support/anim_bytes.h"
#include "tests/support/phys_body_bytes.h"
#include "tests/support/object_bytes.h"
#include "engine/world/object.h"
#include "engine/world/compact_heightfield.h"
#include "engine/world/path_mesh.h"
#include "engine/world/area_data.h"
#include "engine/world/area_path.h"
#include "engine/world/waypoint.h"
#include "engine/world/proc_cache.h"
#include "tests/support/nav_scene.h"
#include "tests/support/gui_bytes.h"
#include "tests/support/gui_object_bytes.h"
#include "tests/support/mesh_bytes.h"
#include "tests/support/text_bytes.h"
#include "engine/misc/uid.h"
#include "tools/gui/gui_writer.h"
#include "tests/support/mshr_builder.h"
#include "tests/support/mtrl_builder.h"
#include "tests/support/water_mtrl_bytes.h"
#include "tests/support/env_bytes.h"
#include "tests/support/shdr_writer.h"
#include "tests/support/tool_made_shader.h"
#include "tests/fuzz/simplify_bytes.h"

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

// A scratch folder for the files the converting tools read and write.
const std::string& Scratch() {
  static std::string dir = [] {
    char name[] = "/tmp/fuzz_seeds.XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return dir;
}

Bytes ReadFile(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

void WriteFile(const std::string& path, const Bytes& b) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

// What a command line writes to "%o" (its input, when given, is at "%i");
// nothing when the tool fails or is not installed.
Bytes Tool(std::string command, const Bytes& input = {}, const std::string& in_ext = "", const std::string& out_ext = "") {
  const std::string in = Scratch() + "/in" + in_ext, out = Scratch() + "/out" + out_ext;
  std::remove(out.c_str());
  if (!input.empty()) WriteFile(in, input);
  for (size_t at; (at = command.find("%i")) != std::string::npos;) command.replace(at, 2, "'" + in + "'");
  for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, "'" + out + "'");
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) return {};
  return ReadFile(out);
}

void Append(std::vector<Bytes>& to, const std::vector<Bytes>& more) {
  for (const Bytes& b : more)
    if (!b.empty()) to.push_back(b);
}

// --- Pictures ---

// A small picture with an alpha ramp, written by our PNG writer.
Bytes PicturePng(int w, int h, int type) {
  OV::Image img;
  img.create(w, h, 1, type, OV::IMAGE_SOFT, 1);
  img.lock(OV::LOCK_WRITE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      img.setColor(x, y, OV::Color(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) * 16), uint8_t(255 - x * 8)));
  img.unlock();
  OV::File f;
  f.openWriteMemBlocks(4096);
  img.exportPNG(f);
  return AllOf(f);
}

// Each form convert writes in the format, from our PNGs.
std::vector<Bytes> Converted(const std::string& ext, const std::vector<std::string>& options) {
  std::vector<Bytes> out;
  const Bytes sources[] = {PicturePng(8, 8, OV::IMAGE_R8G8B8A8), PicturePng(13, 5, OV::IMAGE_R8G8B8)};
  for (const Bytes& png : sources)
    for (const std::string& o : options) Append(out, {Tool("convert %i " + o + " " + ext + ":%o", png, ".png")});
  return out;
}

std::vector<Bytes> PngSeeds() {
  std::vector<Bytes> out = {PicturePng(8, 8, OV::IMAGE_R8G8B8A8), PicturePng(5, 3, OV::IMAGE_R8G8B8),
                            PicturePng(4, 4, OV::IMAGE_L8), PicturePng(3, 7, OV::IMAGE_L8A8)};
  Append(out, Converted("png", {"-interlace PNG", "-type Palette", "-depth 16", "-colorspace Gray -depth 16"}));
  return out;
}
std::vector<Bytes> JpegSeeds() {
  std::vector<Bytes> out = Converted("jpg", {"", "-interlace JPEG", "-colorspace Gray", "-sampling-factor 4:2:0",
                                              "-colorspace CMYK"});
  return out;
}
std::vector<Bytes> WebpSeeds() { return Converted("webp", {"-define webp:lossless=true", "-quality 50", "-alpha off"}); }
std::vector<Bytes> TiffSeeds() {
  return Converted("tiff", {"-compress none", "-compress lzw", "-compress zip", "-depth 16", "-colorspace Gray"});
}
std::vector<Bytes> BmpSeeds() {
  std::vector<Bytes> out = Converted("bmp", {"", "-type Palette", "-define bmp:subtype=RGB565", "-alpha off"});
  Append(out, Converted("bmp3", {"", "-type Palette"}));
  return out;
}
std::vector<Bytes> IcoSeeds() {
  std::vector<Bytes> out = Converted("ico", {"", "-alpha off"});
  Append(out, Converted("cur", {""}));
  return out;
}
std::vector<Bytes> HdrSeeds() { return Converted("hdr", {"", "-compress none"}); }
std::vector<Bytes> TgaSeeds() { return Converted("tga", {"", "-compress RLE", "-type Palette", "-colorspace Gray"}); }
std::vector<Bytes> DdsSeeds() {
  std::vector<Bytes> out = Converted("dds", {"-define dds:compression=none", "-define dds:compression=dxt1",
                                              "-define dds:compression=dxt5 -define dds:mipmaps=2"});
  return out;
}
std::vector<Bytes> PsdSeeds() {
  std::vector<Bytes> out = Converted("psd", {"", "-colorspace Gray", "-depth 16", "-compress RLE"});
  return out;
}

// The engine's own image files as the engine writes them.
std::vector<Bytes> ImgGfxSeeds() {
  std::vector<Bytes> out;
  struct Case { int w, h, d, type, mode, mips; };
  const Case cases[] = {{4, 4, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_SOFT, 1}, {9, 9, 1, OV::IMAGE_BC1, OV::IMAGE_SOFT, 0},
                        {4, 4, 1, OV::IMAGE_F16_4, OV::IMAGE_SOFT_CUBE, 3}, {3, 2, 2, OV::IMAGE_R8, OV::IMAGE_SOFT, 1},
                        {8, 8, 1, OV::IMAGE_ETC2_RGBA, OV::IMAGE_SOFT, 2}};
  for (const Case& c : cases) {
    OV::Image img;
    if (!img.create(c.w, c.h, c.d, c.type, c.mode, c.mips)) continue;
    OV::File f;
    f.openWriteMemBlocks(4096);
    if (img.save(f)) out.push_back(AllOf(f));
  }
  // GFX, the older form, as the file tests know it: version 4, 2x1 R8G8B8 soft.
  out.push_back({'G', 'F', 'X', 0, 4, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 3, 1, 1, 2, 3, 4, 5, 6});
  return out;
}

// An IMGA atlas of version 2: two named parts and two images.
std::vector<Bytes> ImgaSeeds() {
  std::vector<Bytes> out;
  for (uint32_t version : {0u, 2u}) {
    OV::File f;
    f.openWriteMemBlocks(4096);
    f.put("IMGA", 4);
    f.putVarUInt(version).putVarUInt(2);
    for (int i = 0; i < 2; i++) {
      uint8_t raw[50];
      for (int k = 0; k < 50; k++) raw[k] = uint8_t(i * 50 + k + 1);
      f.put(raw, version == 0 ? 49 : 50);
      if (version == 2) f.putStr(i ? "shield" : "sword");
      else f.putStr32(OV::Str(i ? u"shield" : u"sword"));
    }
    if (version == 0) f.put(int32_t(2));
    else f.putVarUInt(2);
    for (int w : {3, 5}) {
      OV::Image img;
      img.create(w, 2, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_SOFT, 1);
      img.save(f);
    }
    out.push_back(AllOf(f));
  }
  return out;
}

std::vector<Bytes> ImportSeeds() {
  std::vector<Bytes> out;
  for (auto make : {PngSeeds, JpegSeeds, BmpSeeds, IcoSeeds, HdrSeeds, DdsSeeds, PsdSeeds, ImgGfxSeeds})
    Append(out, make());
  return out;
}

// Option bytes then a payload: the conversion targets read their choices first.
Bytes Options(std::initializer_list<uint8_t> options, size_t payload, uint32_t seed) {
  Bytes b(options);
  Bytes p = Sample(payload, seed);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

std::vector<Bytes> BlockCodecSeeds() {
  std::vector<Bytes> out;
  // Decoding: each type index, 8x8, two mips, into a few conversions.
  for (uint8_t t = 0; t < 28; t++) out.push_back(Options({0, t, 7, 7, 1, uint8_t(t * 3), 0}, 600, t));
  // Encoding: each source type into each BC type; float payloads hold NaN and Inf patterns.
  for (uint8_t t = 0; t < 17; t++)
    for (uint8_t bc = 0; bc < 10; bc += 3) {
      Bytes b = Options({1, t, 7, 3, bc, 0}, 2048, t + bc);
      for (size_t i = 8; i + 4 <= b.size(); i += 52) b[i + 2] = 0x80, b[i + 3] = 0x7F;  // 0x7F80xxxx: Inf or NaN
      out.push_back(b);
    }
  return out;
}

std::vector<Bytes> CubeSeeds() {
  std::vector<Bytes> out;
  // 8-bit RGBA: a 6:1 strip, a 4:3 cross, a square face; blurred mips in some.
  for (uint8_t layout = 0; layout < 5; layout++)
    out.push_back(Options({0, 47, 7, layout, 0, 0, 8, uint8_t(layout & 1 ? 64 : 0), 7, 7, 1}, 48 * 8 * 4, layout));
  out.push_back(Options({12, 3, 3, 0, 5, 4, 3, 64, 8, 3, 0}, 4096, 9));  // float faces, a non-square cube
  out.push_back(Options({0, 3, 3, 0, 5, 4, 3, 64, 15, 3, 1}, 300, 4));    // a 16x4 cube asked for directly
  return out;
}

std::vector<Bytes> ImageCopySeeds() {
  std::vector<Bytes> out;
  for (uint8_t f = 0; f < 10; f++)
    out.push_back(Options({uint8_t(f * 2), 15, 11, 0, 2, uint8_t(20 + f), 9, 1, 0, 3, f, uint8_t(9 - f),
                           uint8_t(f * 25), f},
                          16 * 12 * 16 * 2, f));
  return out;
}

// --- Sound ---

// A short tone as WAVE from sox, and the encoders' files made from it.
Bytes Tone(const std::string& format, double seconds = 0.05) {
  return Tool("sox -n " + format + " %o synth " + std::to_string(seconds) + " sine 440 sine 660 gain -3", {}, "", ".wav");
}
std::vector<Bytes> Encoded(const std::vector<std::string>& commands, const std::string& out_ext) {
  std::vector<Bytes> out;
  Bytes stereo = Tone("-r 44100 -b 16 -c 2"), mono = Tone("-r 22050 -b 16 -c 1");
  for (const std::string& c : commands)
    for (const Bytes* wav : {&stereo, &mono}) Append(out, {Tool(c, *wav, ".wav", out_ext)});
  return out;
}

std::vector<Bytes> SndSeeds() {
  std::vector<Bytes> out;
  std::vector<int16_t> pcm(2 * 1000);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t((i * 2654435761u) >> 18);
  const std::string path = Scratch() + "/seed.snd";
  for (OV::SND_CODEC codec : {OV::SND_RAW, OV::SND_OPUS})
    for (int channels : {1, 2})
      if (OV::WriteSnd(OV::Str(path.c_str()), pcm, channels, channels == 1 ? 24000 : 48000, codec))
        Append(out, {ReadFile(path)});
  return out;
}
std::vector<Bytes> WaveSeeds() {
  std::vector<Bytes> out;
  for (const char* f : {"-r 44100 -b 16 -c 2", "-r 8000 -b 8 -e unsigned -c 1", "-r 48000 -b 24 -c 2",
                        "-r 22050 -b 32 -c 1"})
    Append(out, {Tone(f)});
  return out;
}
std::vector<Bytes> FlacSeeds() {
  std::vector<Bytes> out = Encoded({"flac -s -f -o %o %i", "flac -s -f --blocksize=192 -o %o %i"}, ".flac");
  Append(out, {Tool("sox -n -r 44100 -b 24 -c 1 %o synth 0.02 sine 300", {}, "", ".flac")});
  return out;
}
std::vector<Bytes> OggSeeds() {
  std::vector<Bytes> out = Encoded({"oggenc -Q -q 0 -o %o %i"}, ".ogg");
  Append(out, Encoded({"opusenc --quiet --bitrate 24 %i %o"}, ".opus"));
  return out;
}
std::vector<Bytes> Mp3Seeds() {
  // Without and with the Info frame lame writes by default.
  return Encoded({"lame --quiet -t --cbr -b 64 %i %o", "lame --quiet -V5 %i %o", "lame --quiet --add-id3v2 -b 32 %i %o"},
                 ".mp3");
}
std::vector<Bytes> WebmSeeds() {
  return Encoded({"ffmpeg -v quiet -y -i %i -c:a libopus -b:a 24k -f webm %o",
                  "ffmpeg -v quiet -y -i %i -c:a libvorbis -q:a 0 -f webm %o"},
                 ".webm");
}

// --- Documents ---

// The launcher's page and the document tests' fixtures, and a few small pages.
std::vector<Bytes> RmlSeeds() {
  std::vector<Bytes> out;
  for (const char* f : {"data/engine/Bin/Data/RmlUi/launcher.rml", "tests/rml/fixtures/page.rml",
                        "tests/rml/fixtures/linked.rml", "tests/rml/fixtures/controller_keyboard.rml"})
    Append(out, {ReadFile(std::string(OV_SOURCE_DIR "/") + f)});
  for (const char* s :
       {"<rml><head><style>p { margin: 2px; border: 1px #f00; }</style></head><body><p>text</p></body></rml>",
        "<rml><body style=\"display: flex;\"><div style=\"width: 50%; overflow: auto; height: 10px;\">"
        "a b c d e f g h i j k</div><img src=\"x.png\"/></body></rml>",
        "<rml><body><table><tr><td colspan=\"2\">a</td></tr><tr><td>b</td><td>c</td></tr></table>"
        "<input type=\"text\" value=\"&lt;&#x41;&amp;\"/><ol><li>x</li></ol></body></rml>",
        "<rml><body dir=\"rtl\"><p>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a</p></body></rml>"})
    out.push_back(Text(s));
  return out;
}

std::vector<Bytes> RcssSeeds() {
  std::vector<Bytes> out;
  for (const char* f : {"data/engine/Bin/Data/RmlUi/launcher.rcss", "tests/rml/fixtures/linked.rcss"})
    Append(out, {ReadFile(std::string(OV_SOURCE_DIR "/") + f)});
  for (const char* s :
       {"div > span + b, .x.y:hover { color: rgba(10, 20, 30, 0.5); transform: rotate(10deg) scale(2); }",
        "@media (min-width: 100px) { p { font-size: 2em; } } li:nth-child(2n+1) { decorator: gradient(); }",
        "#a { transition: color 1s linear; padding: 1px 2px 3px 4px; box-sizing: border-box; }",
        "body { display: flex; flex-flow: row wrap; } * { overflow: hidden scroll; opacity: 0.5; }"})
    out.push_back(Text(s));
  return out;
}

// --- The launcher ---

std::string SourceText(const char* path) {
  Bytes b = ReadFile(std::string(OV_SOURCE_DIR "/") + path);
  return std::string(b.begin(), b.end());
}

std::vector<Bytes> CatalogJsonSeeds() {
  std::vector<Bytes> out;
  Append(out, {Text(SourceText("launcher/i18n/catalogs/en/dates.json")),
               Text(SourceText("launcher/i18n/catalogs/en/launcher.json"))});
  for (const char* s : {"{\"menu\":{\"play\":\"Play\",\"@note\":\"x\",\"q\":\"\\u00e9\\ud83d\\ude00\"},\"menu.play\":\"dup\"}",
                        "{\"a\":[1,2.5e3,true,null],\"b\":{\"c\":{\"d\":\"deep\"}}}", "[[[[[[[[[[[[[[[[\"x\"]]]]]]]]]]]]]]]]"})
    out.push_back(Text(s));
  return out;
}

std::vector<Bytes> CatalogBundleSeeds() {
  std::vector<Bytes> out;
  std::vector<ivntools::BundleFile> files = {{"dates.json", SourceText("launcher/i18n/catalogs/en/dates.json")},
                                             {"extra.json", "{\"a\":{\"b\":\"c\"}}"}};
  std::string bundle;
  if (ivntools::MakeBundle(files, bundle, nullptr)) out.push_back(Text(bundle));
  ivntools::BundleFaults faults;
  faults.size = std::make_pair(size_t(1), uint64_t(1) << 40);
  if (ivntools::MakeBundle(files, bundle, nullptr, faults)) out.push_back(Text(bundle));
  if (ivntools::MakeBundle({}, bundle, nullptr)) out.push_back(Text(bundle));
  return out;
}

std::vector<Bytes> LanguageListSeeds() {
  std::vector<Bytes> out;
  Append(out, {Text(SourceText("launcher/i18n/catalogs/languages.json"))});
  out.push_back(Text("{\"default\":\"de\",\"languages\":{\"de\":{\"name\":\"Deutsch\",\"decimal\":\",\","
                     "\"group\":\".\",\"fallback\":\"en\"},\"ar\":{\"rtl\":true,\"group_min\":2},"
                     "\"qps\":{\"pseudo\":true,\"pseudo_style\":\"accents\"}}}"));
  return out;
}

std::vector<Bytes> PackedSeeds() {
  std::vector<Bytes> out;
  for (const char* s : {"\x01hello\x1Fsname\x1E" "Ana", "\x01count\x1Fin\x1E" "1234567\x1Fitotal\x1E-5\x1F" "fratio\x1E" "2:3.14159",
                        "\x01wrap\x1Fminner\x1E\x1B" "Ahello\x1B^sname\x1B_Bo", "\x01hello\x1Ftname\x1E" "3725",
                        "\x01hello\x1Fkname\x1Ewrap", "\x01hello\x1Fnname\x1Eweapon\x1D" "12\x1D" "old\x1Dof fire\x1D" "Sword",
                        "Type {cmd:/who} now {name}", "\x01cmd\x1Fsname\x1E" "Ana"})
    out.push_back(Text(s));
  return out;
}

std::vector<Bytes> AliasSeeds() {
  std::vector<Bytes> out;
  for (const char* s : {"who", "wer", "qui\xc3\xa9n", "\xd0\xba\xd1\x82\xd0\xbe", "\xe8\xaa\xb0", "9lives", "Who",
                        "e\xcc\x81", "abcdefghijklmnopqrstuvwxyz"})
    out.push_back(Text(s));
  return out;
}

std::vector<Bytes> FeedSeeds() {
  std::vector<Bytes> out;
  const std::string sha(64, 'a');
  for (const std::string& s : std::vector<std::string>{"{\"v\":1}",
        "{\"v\":1,\"generated\":\"2030-01-01T10:00:00Z\",\"banner\":{\"title\":\"Season two\",\"summary\":\"New maps\","
        "\"link\":\"https://example.com/news/2\",\"image\":\"https://example.com/b.png\",\"sha256\":\"" + sha + "\"},"
        "\"posts\":[{\"kind\":\"news\",\"date\":\"1 Jan\",\"title\":\"Hello\",\"summary\":\"s\",\"link\":\"https://example.com/p\"},"
        "{\"kind\":\"patch\",\"title\":\"1.2\"},{\"kind\":\"bogus\"}],"
        "\"links\":{\"news\":\"https://example.com/news\",\"forum\":\"javascript:alert(1)\"},"
        "\"notice\":{\"level\":\"maintenance\",\"message\":\"Down\",\"startsAt\":\"2030-01-01\",\"endsAt\":\"2030-01-01T10:00:00.5+02:00\"},"
        "\"status\":{\"ok\":true,\"playable\":false,\"checkedAt\":\"2030-01-01T00:00:00Z\",\"rows\":[{\"name\":\"EU\",\"state\":\"up\"}]},"
        "\"splash\":{\"image\":\"https://example.com/s.webp?x=1\"}}",
        "{\"v\":2}", "[1]"})
    out.push_back(Text(s));
  return out;
}

// Zips made by the zip tool from small trees: files, folders, links inside and out.
std::vector<Bytes> ZipSeeds() {
  std::vector<Bytes> out;
  const std::string t = Scratch() + "/ziptree";
  for (const char* tree :
       {"mkdir -p IVN.app/Contents/MacOS && echo hi > IVN.app/Contents/Info.plist && printf '#!/bin/sh\\n' > "
        "IVN.app/Contents/MacOS/launcher && chmod 755 IVN.app/Contents/MacOS/launcher",
        "mkdir -p a/b && echo x > a/b/f && ln -s b a/link && ln -s ../.. a/up && ln -s /etc a/abs",
        "mkdir -p d && echo 1 > d/one && chmod 4777 d/one && mkdir -p e/f/g/h"}) {
    Tool("rm -rf '" + t + "' && mkdir -p '" + t + "' && cd '" + t + "' && (" + tree + ")");
    Append(out, {Tool("cd '" + t + "' && zip -qry %o .", {}, "", ".zip")});
  }
  Append(out, {Tool("cd '" + t + "' && zip -qr -0 %o .", {}, "", ".zip")});
  return out;
}

// The list that seals the target's bundle (signed), and some that do not.
std::vector<Bytes> SealSeeds() {
  std::vector<Bytes> out;
  const std::string bundle = Scratch() + "/seal.app";
  ov_fuzz::MakeSealBundle(bundle);
  std::vector<ivn::SealEntry> entries;
  if (ivn::walkBundle(bundle, entries, nullptr)) {
    std::string list = ivn::sealText(entries);
    for (uint8_t sign : {1, 0}) {
      Bytes b = {sign};
      b.insert(b.end(), list.begin(), list.end());
      out.push_back(b);
    }
  }
  out.push_back(Text("\x01ivn-seal 1\nD Contents\nL ../x Contents/l%20k\n"));
  return out;
}

std::vector<Bytes> PlistSeeds() {
  std::vector<Bytes> out;
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleIdentifier</key><string>com.ivn.launcher</string>"
                          "<key>CFBundleShortVersionString</key><string>1.2 \xc3\xa9</string>"
                          "<key>CFBundleExecutable</key><string>launcher</string><key>n</key><integer>3</integer>"
                          "<key>a</key><array><true/><data>AAE=</data></array></dict></plist>\n";
  out.push_back(Text(xml));
  // The binary form, by libplist's own tool.
  Append(out, {Tool("plistutil -f bin -i %i -o %o", Text(xml), ".plist", ".bplist")});
  const std::string utf16 = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                            "<string>\xe2\x80\x8fv\xf0\x9f\x98\x80</string></dict></plist>";
  Append(out, {Tool("plistutil -f bin -i %i -o %o", Text(utf16), ".plist", ".bplist")});
  return out;
}

std::vector<Bytes> CrashEventSeeds() {
  std::vector<Bytes> out;
  for (const char* s : {"ivn-crash 1\nsignal 11\ncode 1\naddress 7f00dead\nthread 4\ntime 1700000000\n"
                        "frame 400123\nframe 400456\nend\n400000 1000 0123abcd /opt/ivn/launcher\n"
                        "7f0000000000 2000 - /usr/lib/libc.so.6\n",
                        "ivn-crash 1\nsignal 6\nend\n", "ivn-crash 1\nsignal 11\nframe 1\n",
                        "Fatal: device lost\nsecond line \"quoted\" \\ back\n"})
    out.push_back(Text(s));
  return out;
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
  // Valid meshlet payloads as `ov_mesh meshlets` writes them: a ball in float
  // and in half positions.
  for (int res : {1, 3}) {
    OV::MeshBase m;
    m.createIcoBall(OV::Ball(1, OV::Vec(0.5f, 0, 0)), 0, res);
    OV::MeshRender r;
    if (!r.create(m, ~uint64_t(0), res == 3 ? OV::MESH_COMPRESS_POS_HALF : 0) || !ovmesh::BuildMeshlets(r)) continue;
    OV::File f;
    f.openWriteMemBlocks(4096);
    r.saveData(f);
    Bytes body(size_t(f.size()));
    f.pos(0);
    f.get(body.data(), int(body.size()));
    out.push_back(body);
  }
  return out;
}

// Skeletons of every version from the tests' byte builder: a small typed tree
// with a slot and an auxiliary record, flags asking for chained capsules.
std::vector<Bytes> SkelSeeds() {
  anim_bytes::Skeleton s;
  const char* names[] = {"Hips", "Spine", "Shoulder_L", "Shoulder_R", "Hand_L", "Thumb1"};
  const uint16_t parents[] = {0xFFFF, 0, 1, 1, 2, 4};
  for (int i = 0; i < 6; i++) {
    anim_bytes::Bone b;
    b.name = names[i];
    b.parent = parents[i];
    b.pos[0] = i == 3 ? -0.2f : 0.1f * float(i);
    b.pos[1] = float(i);
    b.flags = 1;
    s.bones.push_back(b);
  }
  s.bones[0].childrenOffset = 1, s.bones[0].childrenNum = 1;
  s.bones[1].childrenOffset = 2, s.bones[1].childrenNum = 2;
  s.bones[2].childrenOffset = 4, s.bones[2].childrenNum = 1;
  s.bones[4].childrenOffset = 5, s.bones[4].childrenNum = 1;
  anim_bytes::Slot slot;
  slot.name = "Weapon";
  slot.bone = 4, slot.secondBone = 3;
  s.slots = {slot};
  s.aux.resize(1);
  std::vector<Bytes> out;
  for (uint32_t v = 0; v <= 9; v++) out.push_back(anim_bytes::Skel(v, s));
  return out;
}

// Animations of every version: a root track, two bone tracks with every key
// kind and the records old layouts skip, and events out of order.
std::vector<Bytes> AnimSeeds() {
  anim_bytes::Animation a;
  a.flags = 2;
  a.length = 1;
  a.root.poss = {{0, {0, 0, 0}}, {1, {1, 0, 0}}};
  a.root.recordsA = 1;
  for (const char* name : {"Spine", "Hand_L"}) {
    anim_bytes::BoneTrack t;
    t.name = name;
    t.type = 1;
    t.orns = {{0, {0, 0, 1}, {0, 1, 0}}, {0.5f, {1, 0, 0}, {0, 1, 0}}, {1, {0, 0, 1}, {0, 1, 0}}};
    t.poss = {{0.25f, {1, 2, 3}}};
    t.scales = {{0, {1, 1, 1}}, {1, {-2, -2, -2}}};
    t.recordsA = 1, t.recordsB = 1;
    a.bones.push_back(t);
  }
  a.events = {{"step", 0.75f}, {"start", 0}};
  std::vector<Bytes> out;
  for (uint32_t v = 0; v <= 11; v++) out.push_back(anim_bytes::Anim(v, a));
  return out;
}

// Bone tables in their four forms, behind the form byte the target reads first.
// Mesh files of every magic: a two-level "MESH" with a variation table and a
// skinned part from the engine's writer, an imported model from the tool's
// import, its level as "MSHL", old "MSHB" bodies from the byte builder, and
// levels of the old part versions.
std::vector<Bytes> MeshSeeds() {
  std::vector<Bytes> out;
  auto magic = [](uint32_t m, const Bytes& body) {
    Bytes b;
    meshb::PutT(b, m);
    meshb::Append(b, body);
    return b;
  };
  OV::Mesh mesh;
  mesh.setLods(2);
  for (int l = 0; l < 2; l++) {
    mesh.lod(l).parts.setNum(2 - l);
    for (OV::MeshPart& p : mesh.lod(l).parts) {
      p.base.createIcoBall(OV::Ball(1, OV::Vec(float(l), 0, 0)), OV::MESH_VTX_NORMAL, 0)
          .include(OV::MESH_VTX_BONES | OV::MESH_VTX_WEIGHTS);
      p.setRender(0, l);
    }
    mesh.lod(l).setDist(float(l * 4));
  }
  mesh.setBox();
  mesh.variationTable.entries.setNum(1);
  mesh.variationTable.entries[0] = {7, 0};
  mesh.variationTable.names.setNum(2);
  mesh.variationTable.names[0] = 'v';
  mesh.variationTable.names[1] = 0;
  OV::File f;
  f.openWriteMemBlocks(4096);
  mesh.saveData(f);
  out.push_back(magic(OV::Mesh::Magic, AllOf(f)));
  OV::File l;
  l.openWriteMemBlocks(4096);
  mesh.lod(1).saveData(l);
  const Bytes level = AllOf(l);
  out.push_back(magic(OV::Mesh::LodMagic, level));
  OV::File b;
  b.openWriteMemBlocks(4096);
  mesh.parts[0].base.save(b);
  out.push_back(AllOf(b));
  OV::File r;
  r.openWriteMemBlocks(4096);
  mesh.parts[0].render.save(r);
  out.push_back(AllOf(r));
  for (uint32_t v = 0; v <= 4; v++) {
    Bytes old = meshb::MshbHeader(v, v <= 3 ? (meshb::OLD_POS | meshb::OLD_TRI_INDEX | meshb::OLD_TRI_ID | meshb::OLD_COLOR)
                                            : (OV::MESH_VTX_POSITION | OV::MESH_VTX_BONES | OV::MESH_TRI_INDEX),
                                  3, 0, 1, 0);
    old.insert(old.end(), 36, 0);
    old.insert(old.end(), v <= 3 ? 4 : 4, 1);  // colours, or byte bone indexes
    if (v <= 2) old.insert(old.end(), 8, 0);
    if (v == 3) old.insert(old.end(), 4, 0);
    meshb::PutIndexes8(old, {0, 1, 2});
    out.push_back(magic(0x4248534D, old));
  }
  // What `ov_mesh import` makes of a model with three materials.
  OV::Mesh imported;
  std::string error;
  if (ovmesh::ImportMeshAsset("/usr/share/assimp/models/OBJ/cube_usemtl.obj", imported, error)) {
    OV::File i;
    i.openWriteMemBlocks(4096);
    imported.saveData(i);
    out.push_back(magic(OV::Mesh::Magic, AllOf(i)));
  }
  for (uint32_t v = 0; v <= 4; v++) {
    Bytes lvl;
    meshb::PutVarUInt(lvl, 0);
    meshb::PutT(lvl, uint32_t(1));
    meshb::PutT(lvl, 4.f);
    meshb::Append(lvl, meshb::OldPartHead(v, "old", 0x05, 0.5f));
    OV::File parts;
    parts.openWriteMemBlocks(4096);
    mesh.parts[1].base.saveData(parts);
    mesh.parts[1].render.saveData(parts);
    meshb::Append(lvl, AllOf(parts));
    out.push_back(magic(OV::Mesh::LodMagic, lvl));
  }
  return out;
}

// Mesh groups: the current record of two meshes, a single "MESH" record, and
// the old versions 0..2 laid out by hand around a mesh body.
std::vector<Bytes> MshgSeeds() {
  std::vector<Bytes> out;
  OV::MeshGroup g;
  g.meshes.setNum(2);
  for (int i = 0; i < 2; i++) {
    g.meshes[i].create(1);
    g.meshes[i].parts[0].base.createIcoBall(OV::Ball(1, OV::Vec(float(i * 3), 0, 0)), 0, 0);
    g.meshes[i].setBox();
  }
  g.setBox(false);
  OV::File f;
  f.openWriteMemBlocks(4096);
  g.save(f);
  out.push_back(AllOf(f));
  OV::File m;
  m.openWriteMemBlocks(4096);
  m.put(OV::Mesh::Magic);
  g.meshes[0].saveData(m);
  const Bytes single = AllOf(m);
  out.push_back(single);
  const Bytes body(single.begin() + 4, single.end());
  for (uint32_t v = 0; v <= 2; v++) {
    Bytes b;
    meshb::PutT(b, OV::MeshGroup::Magic);
    meshb::PutVarUInt(b, v);
    if (v == 0) b.push_back(0), meshb::PutT(b, uint32_t(1));
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    meshb::Put(b, box, sizeof(box));
    if (v) meshb::PutVarUInt(b, 1);
    if (v == 1) meshb::PutVarUInt(b, 0);
    meshb::Append(b, body);
    if (v == 1) meshb::PutT(b, uint32_t(0));
    out.push_back(b);
  }
  return out;
}

// Cloth meshes of every version from the tool's saver, with a bone table.
std::vector<Bytes> ClmsSeeds() {
  std::vector<Bytes> out;
  OV::ClothMesh c;
  // The ball makes positions (and normals when asked); the skin arrays are added.
  c.base.createIcoBall(OV::Ball(1, OV::Vec(0, 0, 0)), 0, 0).include(OV::MESH_VTX_BONES | OV::MESH_VTX_WEIGHTS);
  for (int i = 0; i < c.base.vtxs; i++) {
    c.base.vtxBones[i] = {1, 2, 0, 0};
    c.base.vtxWeights[i] = {200, 55, 0, 0};
  }
  c.render.create(c.base);
  c.ind.create(6, true, false);
  anim_bytes::Skeleton t;
  t.bones.resize(2);
  t.bones[0].name = "Root";
  t.bones[1].name = "Arm";
  const Bytes skel = anim_bytes::Skel(9, t);
  OV::File sf(skel.data(), int(skel.size()));
  OV::Skeleton s;
  if (s.load(sf)) c.bones.create(s);
  for (uint32_t v = 0; v <= 3; v++) {
    OV::File f;
    f.openWriteMemBlocks(4096);
    ovmesh::SaveClothMesh(f, c, OV::Str(), OV::Str(), v);
    out.push_back(AllOf(f));
  }
  return out;
}

std::vector<Bytes> SimplifySeeds() {
  std::vector<Bytes> out;
  const uint8_t options[] = {0x00, 0x01, 0x05, 0x0B, 0x13, 0x35, 0x41};
  const uint8_t comps[] = {0x00, 0x03, 0x0F, 0x1F};
  for (size_t i = 0; i < sizeof(options); i++)
    out.push_back(ov_fuzz::SimplifyGridInput(3 + int(i % 2), options[i], uint8_t(64 + 24 * i), comps[i % 4]));
  return out;
}

std::vector<Bytes> BoneTableSeeds() {
  const std::string names("Root\0Spine\0Hand_L\0", 18);
  std::vector<anim_bytes::TableBone> bones = {{0, 0, 0, 0xFFFF, 0}, {1, 0, 0, 0, 5}, {5, -1, 0, 1, 11}};
  std::vector<Bytes> out;
  for (uint8_t form = 0; form < 4; form++) {
    Bytes b = anim_bytes::BoneTable(anim_bytes::TableForm(form), bones, names);
    b.insert(b.begin(), form);
    out.push_back(b);
  }
  return out;
}

// "PRTC" files: version 0, and version 1 from the gamedata writer with raw
// and zero-filled records, image UIDs and a box shape.
std::vector<Bytes> PrtcSeeds() {
  std::vector<Bytes> out = {{'P', 'R', 'T', 'C', 0}};
  OV::Particles p;
  p.records.setNum(2);
  for (int i = 0; i < 2; i++)
    for (int b = 0; b < 44; b++) p.records[i].bytes[b] = uint8_t(i * 44 + b);
  for (int variant = 0; variant < 3; variant++) {
    OV::File f;
    f.openWriteMemBlocks(256);
    OV::ParticlesFileImages images;
    if (variant == 2) images.image = OV::UID(1, 2, 3, 4), images.imageB = OV::UID(5, 6, 7, 8);
    OV::WriteParticlesFile(f, p, images, variant != 1);
    out.push_back(AllOf(f));
    p.modeA = 1, p.modeB = 1;
    p.shape = OV::Shape(OV::Box(OV::Vec(-1, 0, -1), OV::Vec(1, 2, 1)));
  }
  return out;
}

// Water material files: version 7 from the gamedata writer (with and
// without names, with waves), every older version from the byte builder.
std::vector<Bytes> WaterMtrlSeeds() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 2; variant++) {
    OV::WaterMtrl m;
    OV::WaterMtrlNames names;
    if (variant) m.waveCount = 12, names.color = "c.img", names.normal = "Sub/n.img", names.bump = "../b.img";
    OV::File f;
    f.openWriteMemBlocks(256);
    OV::WriteWaterMtrl(f, m, names);
    out.push_back(AllOf(f));
  }
  water_bytes::Old o;
  for (uint32_t v = 0; v <= 6; v++) out.push_back(water_bytes::Build(v, o));
  return out;
}

// "ENV" files: version 2 from the gamedata writer, with and without names
// and a sun UID, and every version and block sub-version from the tests'
// byte builder.
std::vector<Bytes> EnvSeeds() {
  std::vector<Bytes> out;
  for (int named = 0; named < 2; named++) {
    OV::Environment e;
    OV::EnvironmentNames names;
    if (named) names.clouds[1] = "c.img", names.sky[0] = "Sub/s.img", names.sunId = OV::UID(1, 2, 3, 4);
    OV::File f;
    f.openWriteMemBlocks(256);
    OV::WriteEnvironment(f, e, names);
    out.push_back(AllOf(f));
  }
  env_bytes::EnvRecipe s;
  s.layerImage[0] = "l.img", s.sunImage = "sun.img", s.sunUid = {9, 8};
  for (uint32_t legacy = 0; legacy <= 4; legacy++) {
    s.version = 0, s.legacy = legacy;
    out.push_back(env_bytes::Build(s));
  }
  s.version = 1;
  out.push_back(env_bytes::Build(s));
  s.version = 2;
  s.ambient = 0, s.sky = 0, s.sun = 0;
  out.push_back(env_bytes::Build(s));
  s.ambient = 1, s.sky = 1, s.atmosphere = 0, s.sun = 1;
  out.push_back(env_bytes::Build(s));
  return out;
}

// Water bodies as WaterMesh::save writes them: a plane and a ball, one
// without a material and one whose name is put in place of the empty one.
std::vector<Bytes> WaterMeshSeeds() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 3; variant++) {
    OV::MeshBase shape;
    if (variant == 1) shape.createIcoBall(OV::Ball(2, OV::Vec(1, 0, 0)), OV::MESH_VTX_UV0, 1);
    else if (variant == 0) shape.createPlane(3, 2, OV::MESH_VTX_UV0);
    OV::WaterMesh w;
    w.create(shape, variant + 1, OV::WaterMtrlPtr(), 0.5f * float(variant));
    OV::File f;
    f.openWriteMemBlocks(1024);
    w.save(f, OV::Str("World/Area/"));
    Bytes b = AllOf(f);
    if (variant == 1 && b.size() >= 4) {
      b.resize(b.size() - 4);
      const std::string name = "Mat/lake.wmtrl";
      const uint32_t n = uint32_t(name.size());
      b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
      b.insert(b.end(), name.begin(), name.end());
    }
    out.push_back(b);
  }
  return out;
}

// "MTRL" files: the current version from the gamedata writer, with and
// without names, and every older version from the tests' byte builder.
std::vector<Bytes> MtrlSeeds() {
  std::vector<Bytes> out;
  OV::MaterialFileData d;
  for (int named = 0; named < 2; named++) {
    OV::File f;
    f.openWriteMemBlocks(256);
    OV::WriteMaterialFile(f, d);
    out.push_back(AllOf(f));
    d.technique = 2, d.glow = 0.5f;
    d.maps[OV::MAP_COLOR] = "c.img", d.maps[OV::MAP_EXTRA] = "Sub/x.img";
  }
  mtrl::Old o;
  o.colorMap = "c.img", o.normalMap = "n.img", o.detailMap = "d.img", o.a = 0.25f;
  for (uint32_t v = 0; v <= 17; v++) out.push_back(mtrl::Build(v, o));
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
    gui_bytes::FontRecipe s;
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
  // And the writer's: a few characters of a real face on a small page.
  ov_gui_writer::FontOptions o;
  o.face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  o.pixelHeight = 12, o.pageSize = 64, o.ranges = {{'A', 'F'}, {0xFFFD, 0xFFFD}};
  Bytes written;
  std::string error;
  if (ov_gui_writer::WriteFont(o, written, error)) out.push_back(written);
  return out;
}

// Both PIMG versions, uniform and banded, extended and not, over an IMG and a GFX image.
std::vector<Bytes> PanelImageSeeds() {
  std::vector<Bytes> out;
  for (int version : {0, 1}) {
    for (int banded = 0; banded < 2; banded++) {
      gui_bytes::PimgRecipe s;
      s.flags[0] = uint8_t(!banded), s.flags[1] = uint8_t(banded), s.flags[2] = uint8_t(banded);
      for (int i = 0; i < 24; i++) s.values[i] = 0.02f * float(i + 1);
      s.padding[0] = s.padding[3] = 0.01f;
      s.image = banded ? gui_bytes::ImgFile(4, 4, Bytes(64, 0x33))
                       : gui_bytes::GfxFile({2, 2, 2, Bytes(16, 0x44)});
      out.push_back(gui_bytes::PimgFile(version, s));
    }
  }
  Bytes written;
  std::string error;
  if (ov_gui_writer::WritePanelImage("extend 1\nminimumWidth 0.5\npadding 0.1 0.1 0.1 0.1\n",
                                     gui_bytes::ImgFile(2, 2, Bytes(16, 0x11)), written, error))
    out.push_back(written);
  return out;
}

// Every GSTL version with images named or given by id, a bar, a blur tint and
// decorations, built from the format's tables.
std::vector<Bytes> PanelSeeds() {
  std::vector<Bytes> out;
  for (int version = 0; version <= 9; version++) {
    gui_bytes::PanelRecipe s;
    s.topIsBar = 1, s.decorationMode = 2, s.barSize = 0.04f, s.border01 = 0.02f;
    s.bar[3] = 200, s.blur[0] = 30, s.blur[3] = 40;
    s.refs.resize(size_t(gui_bytes::PanelRefCount(version)));
    for (size_t i = 0; i < s.refs.size(); i += 2) s.refs[i].name = "Gui/part" + std::to_string(i) + ".img";
    if (version >= 5) s.refs[1].uid = true, s.refs[1].id[0] = 7, s.refs[1].id[5] = 9;
    out.push_back(gui_bytes::PanelFile(version, s));
  }
  Bytes written;
  std::string error;
  char16_t id[OV::UID::TextLength + 1];
  const std::string border = OV::Str8(OV::Str(OV::UID(1, 2, 3, 4).toText(id))).text();
  if (ov_gui_writer::WritePanel("blurColor 0 0 0 255\nbarSize 0.05\nbarColor 9 9 9 200\nborderImage " + border + "\n",
                                written, error))
    out.push_back(written);
  return out;
}

// Every TXDS version, with and without a font name.
std::vector<Bytes> TextStyleSeeds() {
  std::vector<Bytes> out;
  for (int version = 0; version <= 4; version++) {
    gui_bytes::TxdsRecipe s;
    out.push_back(gui_bytes::TxdsFile(version, s));
    s.font = u"Gui/Fonts/Default.font";
    out.push_back(gui_bytes::TxdsFile(version, s));
  }
  return out;
}

// A list of every kind (references as zero UIDs), and an empty list.
std::vector<Bytes> TextItemsSeeds() {
  std::vector<gui_bytes::ItemRecipe> all;
  for (int kind = 0; kind <= 8; kind++) {
    gui_bytes::ItemRecipe r;
    r.kind = kind;
    r.text = u"caf\u00E9 \U0001F600";
    r.color[0] = 200, r.color[3] = 255;
    r.shadow = 90;
    all.push_back(r);
  }
  return {gui_bytes::TextItemsBytes(all), gui_bytes::TextItemsBytes({})};
}

// A window holding tabs, a wrapped text and a button, and a button on the
// desktop, as the tree writer stores them.
std::vector<Bytes> GuiTreeSeeds() {
  OV::Window w;
  w.setup();
  w.alpha = 1;
  w.title = OV::Str("Options");
  w.setRect(OV::Rect(-0.5f, -0.5f, 0.5f, 0.5f));
  OV::Tabs tabs;
  for (int i = 0; i < 2; i++) tabs.New(OV::Str("tab"));
  OV::Text text;
  text.text = OV::Str("Connecting");
  text.wrap = 1;
  OV::Button in, out;
  in.text = out.text = OV::Str("OK");
  Bytes tree, empty;
  std::string error;
  ov_gui_writer::WriteGuiTree({{&w, -1}, {&tabs, 0}, {&text, 0}, {&in, 0}, {&out, -1}}, tree, error);
  ov_gui_writer::WriteGuiTree({}, empty, error);
  return {tree, empty};
}

// A leading byte picks the class: the common data of every stored version,
// shown and hidden, with a description; buttons, tabs and texts of every version.
std::vector<Bytes> GuiObjectSeeds() {
  std::vector<Bytes> out;
  auto add = [&out](uint8_t kind, Bytes b) {
    b.insert(b.begin(), kind);
    out.push_back(std::move(b));
  };
  for (uint8_t version = 0; version <= 4; version++) {
    gui_object_bytes::Common c;
    c.rect[0] = -1, c.rect[1] = -0.5f, c.rect[2] = 1, c.rect[3] = 0.5f;
    c.desc = u"tip";
    add(0, gui_object_bytes::CommonBytes(version, c));
    c.shown = 0;
    c.disabled = 1;
    c.desc.clear();
    add(0, gui_object_bytes::CommonBytes(version, c));
  }
  button_bytes::Fields b;
  b.label = "Options";
  b.items = {0, 1, 1, 2, 'o', 'k'};
  for (uint8_t version = 0; version <= 8; version++) {
    add(1, button_bytes::Button(version, b));
    add(2, button_bytes::Button(version, b));
  }
  text_bytes::Fields t;
  t.text = "Connecting";
  t.items = b.items;
  for (uint8_t version = 0; version <= 7; version++) add(3, text_bytes::Text(version, t));
  {  // a strip of three tabs as the writer stores it
    OV::Tabs tabs;
    for (int i = 0; i < 3; i++) tabs.New(OV::Str("tab"));
    tabs.set(1, 1);
    OV::File f;
    f.openWriteMemBlocks(1024);
    if (tabs.save(f)) {
      Bytes b(size_t(f.pos()));
      f.pos(0);
      f.get(b.data(), int(b.size()));
      add(4, b);
    }
  }
  {  // a window with a title and its three bar buttons
    OV::Window w;
    w.setup();
    w.alpha = 1;
    w.title = OV::Str("Options");
    w.setRect(OV::Rect(-0.5f, -0.5f, 0.5f, 0.5f));
    OV::File f;
    f.openWriteMemBlocks(1024);
    if (w.save(f)) {
      Bytes b(size_t(f.pos()));
      f.pos(0);
      f.get(b.data(), int(b.size()));
      add(5, b);
    }
  }
  return out;
}

// Every skin version, with the older and newer forms of the records that have them.
std::vector<Bytes> GuiSkinSeeds() {
  std::vector<Bytes> out;
  for (int version = 0; version <= 2; version++) {
    gui_bytes::SkinRecipe s;
    out.push_back(gui_bytes::SkinFile(version, s));
    s.lookB = 0, s.lookC = 0, s.lookH = version, s.window = 0;
    s.lookFPanel = u"Gui/frame.gstl", s.descriptionStyle = u"Gui/tip.txds";
    out.push_back(gui_bytes::SkinFile(version, s));
  }
  return out;
}

// --- Enumerations and physics materials ---

// Every ENUM version, with names that differ only in case, an empty name and
// a stored order that is no permutation.
std::vector<Bytes> EnumSeeds() {
  std::vector<Bytes> out;
  enum_bytes::Recipe r = enum_bytes::Numbered(4);
  r.elms[1].name = "e0";
  r.elms[2].name = "";
  for (int version = 0; version <= 3; version++) out.push_back(enum_bytes::File(version, r));
  enum_bytes::Recipe bad = enum_bytes::Numbered(3);
  bad.order = {0, 0, 1, 2, 1, 0};
  out.push_back(enum_bytes::V123(1, bad));
  out.push_back(enum_bytes::V123(3, enum_bytes::Numbered(0)));
  return out;
}

// PHMT files from the saver: plain values, out-of-range ones and every mode.
std::vector<Bytes> PhmtSeeds() {
  std::vector<Bytes> out;
  OV::PhysMtrlFile plain, wild;
  wild.bounciness = 1.5f, wild.friction_static = -1, wild.density = -2;
  wild.bounciness_mode = 3, wild.friction_mode = 4;
  for (const OV::PhysMtrlFile* m : {&plain, &wild}) {
    OV::File f;
    f.openWriteMemBlocks(256);
    OV::SavePhysMtrl(f, *m);
    out.push_back(AllOf(f));
  }
  // The anisotropic flag set, with its 20 bytes of values.
  Bytes aniso = out[0];
  aniso.back() = 1;
  aniso.insert(aniso.end(), 20, 0);
  out.push_back(aniso);
  return out;
}

// Body files from the part builder, every part version, with cooked blocks
// from the engine's cooking writer; and the cooked blocks alone.
std::vector<Bytes> PhysBodySeeds() {
  using namespace phys_bytes;
  std::vector<Bytes> out;
  OV::MeshBase cube;
  cube.createBoxCorners(OV::Box(OV::Vec(-1), OV::Vec(1)));
  Bytes hull = CookedHullOf(CubeCorners()), mesh = CookedMeshOf(cube, true);
  std::vector<Part> parts;
  for (uint32_t v = 0; v <= 6; v++) {
    Part shape;
    shape.version = v;
    shape.shape = v & 1 ? OV::Shape(OV::Ball(1, OV::Vec(0, 1, 0))) : OV::Shape(OV::Box(OV::Vec(0), OV::Vec(1)));
    Part m;
    m.version = v;
    m.type = v & 1 ? 2 : 3;
    m.cooked = v & 1 ? hull : mesh;
    m.base = v >= 2 && v != 5 ? &cube : nullptr;
    m.extra_kind = v == 3 ? 2 : v > 3;
    m.extra = {1, 2, 3};
    m.name = u"part";
    parts.push_back(shape);
    parts.push_back(m);
    out.push_back(PartFile(v & 1 ? "PHSB" : "PHSP", m));
  }
  out.push_back(Body(parts));
  out.push_back(Body({parts[0], parts[1]}, 0, 2));
  Part foreign;
  foreign.type = 3;
  foreign.cooked = ForeignCooked();
  out.push_back(Body({foreign}));
  out.push_back(hull);
  out.push_back(mesh);
  return out;
}

// Navigation cells built from a walled area: the body as saved, the same
// body read back (compressed heightfield kept), an empty cell, and a version 0
// body whose heightfield blob carries the previous compression header.
std::vector<Bytes> PathMeshSeeds() {
  std::vector<Bytes> out;
  OV::MeshBase m;
  nav_scene::Scene().ground(1, 0, 32, 4).box(OV::Vec(36, 0, 15), OV::Vec(60, 3, 17)).build(m);
  OV::PathSettings s;
  s.cell_size = 0.75f;
  s.cell_height = 0.25f;
  OV::PathMesh cell;
  cell.create(m, OV::VecI2(1, 0), s);
  OV::File f;
  f.openWriteMemBlocks(4096);
  cell.save(f);
  out.push_back(AllOf(f));
  OV::PathMesh empty;
  OV::File e;
  e.openWriteMemBlocks(16);
  empty.save(e);
  out.push_back(AllOf(e));
  OV::File raw, stream;
  raw.openWriteMemBlocks(4096);
  OV::SaveChf(cell.chf, raw);
  Bytes chf = AllOf(raw);
  OV::File src(chf.data(), int(chf.size()));
  stream.openWriteMemBlocks(4096);
  OV::CompressRaw(src, stream, OV::COMPRESS_LZMA, 5, false);
  Bytes packed = AllOf(stream);
  OV::File v0;
  v0.openWriteMemBlocks(4096);
  v0.putVarUInt(0);
  v0.put(uint32_t(cell.tile.elms()));
  v0.put(cell.tile.data(), cell.tile.elms());
  OV::File blob;
  blob.openWriteMemBlocks(4096);
  blob.putVarUInt(OV::COMPRESS_LZMA + 1);
  blob.putVarULong(chf.size());
  uint64_t c = packed.size();
  int bytes = 0;
  for (uint64_t n = chf.size(); n; n >>= 8) bytes++;
  blob.put(&c, bytes);
  blob.put(packed.data(), int(packed.size()));
  Bytes b = AllOf(blob);
  v0.put(uint32_t(b.size()));
  v0.put(b.data(), int(b.size()));
  out.push_back(AllOf(v0));
  return out;
}

// Area files from the area data's saver: every chunk it writes (no
// materials: the fuzzer's data folder holds none), and the older Object
// chunk and a lower-case name by hand.
std::vector<Bytes> AreaDataSeeds() {
  std::vector<Bytes> out;
  OV::Game::Area::Data d;
  d.tile_relative = d.authored_void = true;
  d.embedded_sources.add(OV::UID(1, 2, 3, 4));
  d.height.createSoft(5, 5, 1, OV::IMAGE_F32);
  d.material_index.createSoft(5, 5, 1, OV::IMAGE_I8);
  for (int i = 0; i < 3; i++) {
    OV::Game::Area::Data::AreaObj& o = d.objects.New();
    o.id = OV::UID(9, 9, 9, uint32_t(i));
    o.obj.placement = uint8_t(i);
    o.obj.flags = OV::OBJ_OVR_PLACEMENT;
  }
  d.decals.New();
  d.overlays.New();
  OV::MeshBase ground;
  nav_scene::Scene().ground(0, 0, 32, 2).build(ground);
  d.water.New().create(ground, 2, OV::WaterMtrlPtr(), 0.5f);
  OV::PathSettings s;
  s.cell_size = 2;
  OV::NewPathMesh(d.nav_cell);
  d.nav_cell->create(ground, OV::VecI2(0, 0), s);
  d.area_path = new OV::AreaPath();
  d.area_path->grid.createSoft(32, 32, 1, OV::IMAGE_I8);
  d.area_path->links.add(OV::AreaPathLink{0, 1, 7});
  OV::File f;
  f.openWriteMemBlocks(4096);
  d.save(f);
  out.push_back(AllOf(f));
  OV::File g;
  g.openWriteMemBlocks(4096);
  OV::ChunkWriter w(g);
  OV::File* c = w.beginChunk(u"Object", 0);
  d.objects[0].obj.save(*c);
  c = w.beginChunk(u"heightmap", 0);
  d.height.save(*c);
  d.material_index.save(*c);
  c->put(uint32_t(0));
  w.end();
  out.push_back(AllOf(g));
  // The chunks of area geometry: "Mesh" with a group of two meshes, "Phys"
  // with a shape part and a cooked mesh part over its source, "Mesh Overlay"
  // with a part; and the "Phys" chunk alone with every body of the body seeds.
  OV::Game::Area::Data geo;
  geo.tile_relative = true;
  geo.meshes.meshes.setNum(2);
  for (int i = 0; i < 2; i++) {
    geo.meshes.meshes[i].create(1);
    geo.meshes.meshes[i].parts[0].base.createIcoBall(OV::Ball(1, OV::Vec(float(i * 3), 0, 0)), 0, 0);
    geo.meshes.meshes[i].setBox();
  }
  geo.meshes.setBox(false);
  {
    using namespace phys_bytes;
    OV::MeshBase cube;
    cube.createBoxCorners(OV::Box(OV::Vec(-1), OV::Vec(1)));
    Part shape, mesh;
    shape.shape = OV::Shape(OV::Box(OV::Vec(0), OV::Vec(1)));
    mesh.type = 3;
    mesh.base = &cube;
    mesh.cooked = CookedMeshOf(cube, true);
    const Bytes body = Body({shape, mesh});
    OV::File bf(body.data(), int(body.size()));
    geo.phys.load(bf);
  }
  OV::MeshOverlay& overlay = geo.overlays.New();
  OV::MeshBase ball;
  ball.createIcoBall(OV::Ball(1, OV::Vec(0)), 0, 0);
  overlay.parts.setNum(1);
  overlay.parts[0].value = 3;
  overlay.parts[0].render.create(ball);
  OV::File gf;
  gf.openWriteMemBlocks(4096);
  if (geo.save(gf)) out.push_back(AllOf(gf));
  for (const Bytes& body : PhysBodySeeds()) {
    OV::File pf;
    pf.openWriteMemBlocks(4096);
    OV::ChunkWriter pw(pf);
    pw.beginChunk(u"Phys", 0)->put(body.data(), int(body.size()));
    pw.end();
    out.push_back(AllOf(pf));
  }
  return out;
}

// "AreaPath" bodies: format 1 from the saver after labelling (open, walled,
// and 300 single cells past the label limit), and format 0 by hand.
std::vector<Bytes> AreaPathSeeds() {
  std::vector<Bytes> out;
  struct {
    int w, h;
    bool (*open)(int x, int y);
  } const grids[] = {
      {32, 32, [](int, int) { return true; }},
      {32, 32, [](int x, int y) { return x != 16 || y == 20; }},
      {40, 30, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; }},
  };
  for (const auto& g : grids) {
    OV::AreaPath p;
    p.grid.createSoft(g.w, g.h, 1, OV::IMAGE_I8);
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) p.grid.data[y * p.grid.pitch + x] = g.open(x, y) ? 0 : 255;
    p.computeRegions();
    OV::File f;
    f.openWriteMemBlocks(4096);
    p.save(f);
    out.push_back(AllOf(f));
  }
  OV::File f;
  f.openWriteMemBlocks(4096);
  f.putVarUInt(0);
  for (int i = 0; i < 1024; i++) f.put(uint8_t(i % 32 == 8 ? 255 : i % 32 < 8 ? 0 : 1));
  f.put(uint8_t(2));
  f.put(uint32_t(1));
  const uint8_t link[3] = {0, 1, 5};
  f.put(link, 3);
  out.push_back(AllOf(f));
  return out;
}

// "WPNT" files: format 1 from the writer (with and without points, a wide
// name), and format 0 by hand.
std::vector<Bytes> WpntSeeds() {
  std::vector<Bytes> out;
  for (int n : {0, 3}) {
    OV::Game::Waypoint w;
    w.mode = uint8_t(n);
    w.name = n ? OV::Str(u"Route \u0101") : OV::Str(u"r");
    w.points.setNum(n);
    OV::File f;
    f.openWriteMemBlocks(256);
    w.saveFile(f);
    out.push_back(AllOf(f));
  }
  OV::File f;
  f.openWriteMemBlocks(256);
  f.put(OV::Game::Waypoint::Magic);
  f.putVarUInt(0);
  f.put(int32_t(1));
  const uint8_t point[16] = {1, 2, 3};
  f.put(point, 16);
  f.put(uint8_t(2));
  out.push_back(AllOf(f));
  return out;
}

// Procedural-area cache files under the fuzz target's key: a generated-looking
// area with heights, objects and a navigation cell, and an empty one.
std::vector<Bytes> PcacSeeds() {
  std::vector<Bytes> out;
  OV::Game::ProcCache cache;
  std::memset(cache.key, 0x5A, sizeof(cache.key));
  for (int32_t layers : {7, 15}) {
    OV::Game::Area::Data d;
    d.tile_relative = true;
    if (layers == 7) {
      d.height.createSoft(5, 5, 1, OV::IMAGE_F32);
      d.material_index.createSoft(5, 5, 1, OV::IMAGE_I8);
      d.objects.New().id = OV::UID(3, 1, 4, 1);
      OV::MeshBase ground;
      nav_scene::Scene().ground(0, 0, 32, 2).build(ground);
      OV::PathSettings s;
      s.cell_size = 2;
      OV::NewPathMesh(d.nav_cell);
      d.nav_cell->create(ground, OV::VecI2(0, 0), s);
    }
    OV::File f;
    f.openWriteMemBlocks(4096);
    OV::Game::writeCacheFile(cache, layers, d, f);
    out.push_back(AllOf(f));
  }
  return out;
}

// Raw compact heightfields of a walled area, eroded (no null spans) and not.
std::vector<Bytes> ChfSeeds() {
  std::vector<Bytes> out;
  OV::MeshBase m;
  nav_scene::Scene().ground(0, 0, 32, 4).box(OV::Vec(4, 0, 15), OV::Vec(28, 3, 17)).build(m);
  for (float radius : {0.0f, 0.33f}) {
    OV::PathSettings s;
    s.radius = radius;
    s.cell_size = 2;
    s.cell_height = 0.25f;
    OV::PathMesh cell;
    cell.create(m, OV::VecI2(0, 0), s);
    OV::File f;
    f.openWriteMemBlocks(4096);
    OV::SaveChf(cell.chf, f);
    out.push_back(AllOf(f));
  }
  return out;
}

// Object bodies from the engine's saver (every parameter kind, nesting) and
// older bodies and parameters from the builder.
std::vector<Bytes> ObjectSeeds() {
  std::vector<Bytes> out;
  OV::Object o;
  o.flags = 0x3FD;
  o.mesh_variation = 3, o.placement = 2, o.aux = 1, o.align = 0x15;
  for (uint8_t k = 0; k <= 10; k++) {
    OV::Param& p = o.params.New();
    p.type = k;
    p.name = "p";
    p.text = k == 10 ? OV::Str() : OV::Str("t");
    p.value[0] = k;
  }
  o.sub_objs.New().sub_objs.New().align = 0;
  OV::File f;
  f.openWriteMemBlocks(256);
  o.save(f);
  Bytes body = AllOf(f);
  Bytes file = {'O', 'B', 'J', 0};
  file.insert(file.end(), body.begin(), body.end());
  out.push_back(body);
  out.push_back(file);
  out.push_back(object_bytes::V0(2, 0x88));
  for (uint32_t v = 2; v <= 6; v++) {
    object_bytes::OldBody b;
    b.version = v;
    b.flags = 0x068;
    b.type_name = "OBJ_STATIC";
    b.placement_code = 1;
    OV::File pf;
    pf.openWriteMemBlocks(64);
    const uint8_t value[16] = {1, 2, 3};
    object_bytes::Param(pf, v >= 4 ? 4 : 3, 9, "id", value, 16);
    b.params.push_back(AllOf(pf));
    out.push_back(object_bytes::Old(b));
  }
  return out;
}

// --- The launcher's small files and replies ---

Bytes WithPrefix(std::initializer_list<uint8_t> prefix, const Bytes& rest) {
  Bytes b(prefix);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Every 97th word of the Thai word list as the build writes wordbreak.txt
// (tools/i18n_bundle/thai_wordbreak.cmake), a NUL, then text made of some of
// those words with Latin and spaces; and the list with a CR, a BOM and a
// Latin line.
std::vector<Bytes> WordBreakSeeds() {
  const Bytes written = Tool("cmake -DTRIETOOL=trietool -DTRIE=/usr/share/libthai/thbrk.tri -DOUT=%o -P '" OV_SOURCE_DIR
                             "/tools/i18n_bundle/thai_wordbreak.cmake'");
  if (written.empty()) return {Text("\xE0\xB8\x81\xE0\xB8\xB2\n")};
  const std::string all(written.begin(), written.end());
  std::string list, text;
  size_t n = 0;
  for (size_t at = 0; at < all.size() && list.size() < 24000; ++n) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    if (n == 0) {
      list += line + "\n";  // the heading
      continue;
    }
    if (n % 97 != 1) continue;
    list += line + "\n";
    if (n % (9 * 97) == 1 && text.size() < 2000) text += line + (n % (27 * 97) == 1 ? " Ironvale " : "");
  }
  Bytes withText = Text(list);
  withText.push_back(0);
  const Bytes tail = Text(text);
  withText.insert(withText.end(), tail.begin(), tail.end());
  return {withText, Text(list + "\r\n\xEF\xBB\xBF# comment\nabc\n")};
}

// The first byte names the extension the feed gave: png, webp, jpg.
std::vector<Bytes> ImageCheckSeeds() {
  std::vector<Bytes> out;
  for (const Bytes& b : PngSeeds()) out.push_back(WithPrefix({0}, b));
  for (const Bytes& b : WebpSeeds()) out.push_back(WithPrefix({1}, b));
  for (const Bytes& b : JpegSeeds()) out.push_back(WithPrefix({2}, b));
  return out;
}

std::vector<Bytes> AppsStateSeeds() {
  const std::map<std::string, std::string> one = {{"IVN.app", std::string(64, 'a')}};
  const std::map<std::string, std::string> two = {{"IVN.app", std::string(64, 'b')},
                                                  {"Tools/IVN Helper.app", std::string(64, '0')}};
  return {Text(ivn::appsStateText(one)), Text(ivn::appsStateText(two) + "short line\n")};
}

// Objects as the release tool stores them, each after the mode byte (0: the
// size the frame declares; 1: the three size bytes that follow).
std::vector<Bytes> ZstdObjectSeeds() {
  std::vector<Bytes> out;
  const std::string dir = Scratch() + "/objects";
  mkdir(dir.c_str(), 0755);
  for (size_t n : {size_t(1), size_t(300), size_t(70000)}) {
    const std::string source = Scratch() + "/object-source";
    WriteFile(source, Sample(n, uint32_t(n)));
    ivnrelease::StoredObject stored;
    ivnrelease::ObjectOptions options;
    options.level = n == 300 ? 19 : 3;
    if (!ivnrelease::storeObject(source, dir, options, stored, nullptr) || stored.zsize == 0) continue;
    const Bytes object = ReadFile(dir + "/" + stored.sha256 + ".zst");
    out.push_back(WithPrefix({0}, object));
    out.push_back(WithPrefix({1, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)}, object));
  }
  return out;
}

// Replies of the sign-in and login services, the status one with its realm.
std::vector<Bytes> ServiceReplySeeds() {
  using ivn::jsonString;
  return {Text("{\"access_token\":" + jsonString("eyJ\xC3\xA9.x") + ",\"token_type\":\"Bearer\",\"expires_in\":3600,"
               "\"refresh_token\":" + jsonString("r/\"1\"") + ",\"token_mac\":18446744073709551615}"),
          Text("{\"realm\":{\"mode\":\"closed\",\"message\":" + jsonString("Back soon \xE2\x80\x94 \x01" + std::string(210, 'x')) +
               ",\"opens_at\":1767225600000},\"playable\":false}"),
          Text("{\"realm\":{\"mode\":\"maintenance\"},\"playable\":true,\"a\":1,\"a\":-2.5e-3}"),
          Text("{\"error\":\"invalid_grant\",\"error_description\":null,\"nested\":{\"k\":[1,{\"x\":\"\\u00e9\"}]}}")};
}

// The text the manifest_key target verifies (tests/fuzz/manifest_key_fuzz.cpp).
constexpr char ManifestKeySigned[] = "ivn manifest 1\n";

// A signature's two length bytes, the signature, then the release tool's public key.
std::vector<Bytes> ManifestKeySeeds() {
  std::vector<Bytes> out;
  for (int bits : {2048, 3072}) {
    std::string privatePem, publicPem, sig;
    if (!ivnrelease::generateRsaKey(bits, privatePem, publicPem, nullptr) ||
        !ivnrelease::signSha256(privatePem, ManifestKeySigned, sig, nullptr))
      continue;
    Bytes b = {uint8_t(sig.size()), uint8_t(sig.size() >> 8)};
    b.insert(b.end(), sig.begin(), sig.end());
    b.insert(b.end(), publicPem.begin(), publicPem.end());
    out.push_back(b);
  }
  return out;
}

std::vector<Bytes> CrashDsnSeeds() {
  std::vector<Bytes> out;
  for (const char* s : {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.com/4505",
                        "https://0123456789abcdef0123456789abcdef@[::1]:8443/1",
                        "http://0123456789abcdef0123456789abcdef@127.0.0.1:9000/77"})
    out.push_back(Text(s));
  return out;
}

std::vector<Bytes> CrashConsentSeeds() {
  return {Text("crash_reports=send\n"), Text("# launcher settings\r\n  crash_reports=off \r\nother=1\n"),
          Text("crash_reports=maybe\ncrash_reports=send\n")};
}

// Files of a reports folder, each a name byte (the target's table), two length
// bytes and the content: a whole report with its tail and mark, one without,
// and strays.
std::vector<Bytes> HeldReportsSeeds() {
  ivn::EventContext context;
  context.release = "ivn@1.0";
  context.environment = "seed";
  ivn::CrashRecord record;
  record.signal = 11;
  const std::string event = ivn::eventJson(context, ivn::eventFromRecord(record, {}), "0123456789abcdef0123456789abcdef");
  auto file = [](uint8_t name, const std::string& content) {
    Bytes b = {name, uint8_t(content.size()), uint8_t(content.size() >> 8)};
    b.insert(b.end(), content.begin(), content.end());
    return b;
  };
  auto joined = [](const std::vector<Bytes>& files) {
    Bytes b;
    for (const Bytes& f : files) b.insert(b.end(), f.begin(), f.end());
    return b;
  };
  return {joined({file(0, event), file(1, "line 1\nline 2\n"), file(2, "answered\n"), file(3, event), file(5, "")}),
          joined({file(4, "orphan tail"), file(6, event), file(7, "{}"), file(8, "x"), file(9, "inside"),
                  file(3, "{not closed")})};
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
    {"mesh", MeshSeeds},
    {"mshg", MshgSeeds},
    {"clms", ClmsSeeds},
    {"skel", SkelSeeds},
    {"anim", AnimSeeds},
    {"bone_table", BoneTableSeeds},
    {"simplify", SimplifySeeds},
    {"mtrl", MtrlSeeds},
    {"prtc", PrtcSeeds},
    {"water_mtrl", WaterMtrlSeeds},
    {"env", EnvSeeds},
    {"water_mesh", WaterMeshSeeds},
    {"test_input", TestInputSeeds},
    {"temporal_env", TemporalEnvSeeds},
    {"png", PngSeeds},
    {"jpeg", JpegSeeds},
    {"webp", WebpSeeds},
    {"tiff", TiffSeeds},
    {"bmp", BmpSeeds},
    {"ico", IcoSeeds},
    {"hdr", HdrSeeds},
    {"tga", TgaSeeds},
    {"dds", DdsSeeds},
    {"psd", PsdSeeds},
    {"import", ImportSeeds},
    {"img_gfx", ImgGfxSeeds},
    {"imga", ImgaSeeds},
    {"block_codec", BlockCodecSeeds},
    {"cube", CubeSeeds},
    {"image_copy", ImageCopySeeds},
    {"rml", RmlSeeds},
    {"catalog_json", CatalogJsonSeeds},
    {"catalog_bundle", CatalogBundleSeeds},
    {"language_list", LanguageListSeeds},
    {"packed", PackedSeeds},
    {"alias", AliasSeeds},
    {"feed", FeedSeeds},
    {"zip", ZipSeeds},
    {"seal", SealSeeds},
    {"plist", PlistSeeds},
    {"crash_event", CrashEventSeeds},
    {"word_break", WordBreakSeeds},
    {"image_check", ImageCheckSeeds},
    {"apps_state", AppsStateSeeds},
    {"zstd_object", ZstdObjectSeeds},
    {"service_reply", ServiceReplySeeds},
    {"manifest_key", ManifestKeySeeds},
    {"crash_dsn", CrashDsnSeeds},
    {"crash_consent", CrashConsentSeeds},
    {"held_reports", HeldReportsSeeds},
    {"rcss", RcssSeeds},
    {"snd", SndSeeds},
    {"wave", WaveSeeds},
    {"flac", FlacSeeds},
    {"ogg", OggSeeds},
    {"ogg_crc", OggSeeds},
    {"mp3", Mp3Seeds},
    {"webm", WebmSeeds},
    {"font", FontSeeds},
    {"panel_image", PanelImageSeeds},
    {"text_style", TextStyleSeeds},
    {"text_items", TextItemsSeeds},
    {"gui_skin", GuiSkinSeeds},
    {"panel", PanelSeeds},
    {"gui_object", GuiObjectSeeds},
    {"gui_tree", GuiTreeSeeds},
    {"enum", EnumSeeds},
    {"phmt", PhmtSeeds},
    {"phys_body", PhysBodySeeds},
    {"phys_actor", PhysBodySeeds},
    {"object", ObjectSeeds},
    {"path_mesh", PathMeshSeeds},
    {"chf", ChfSeeds},
    {"area_data", AreaDataSeeds},
    {"area_path", AreaPathSeeds},
    {"wpnt", WpntSeeds},
    {"pcac", PcacSeeds},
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
  std::system(("rm -rf '" + Scratch() + "'").c_str());
  std::printf("fuzz_seeds: %d seeds for %zu targets in %s\n", written, std::size(Targets), root.c_str());
  return 0;
}
