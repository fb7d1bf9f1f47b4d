// ov_snd: makes an SND file from a 16-bit PCM WAVE file.
//   ov_snd [--opus] in.wav out.snd
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/usage.h"
#include "engine/sound/sound_stream.h"
#include "tools/snd/snd_writer.h"

namespace {

// Checks the arguments, reads the whole input into memory through SoundStream and hands the
// samples to WriteSnd with the stream's own channel count and rate. Each failure ends the run with
// a message, so the output path is not touched until the input has been read in full.
constexpr char Usage[] =
    "usage: ov_snd [--opus] in.wav out.snd\n"
    "  Makes an SND file from a 16-bit PCM WAVE file, keeping its channels and rate;\n"
    "  --opus encodes it as Opus (default: raw PCM).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace OV;
  if (HelpAsked(argc, argv)) return PrintHelp(Usage);
  bool opus = argc == 4 && std::strcmp(argv[1], "--opus") == 0;
  // The flag counts only as the first of exactly three arguments: for "--opus in.wav" opus stays
  // false, and this loop reports --opus as unknown.
  for (int i = 1 + int(opus); i < argc; ++i)
    if (argv[i][0] == '-') return RefuseArguments("ov_snd", (std::string("unknown option ") + argv[i]).c_str(), Usage);
  if (argc != 3 + int(opus)) return RefuseArguments("ov_snd", "a WAVE file and an output path are needed", Usage);
  const char* in = argv[1 + int(opus)];
  const char* out = argv[2 + int(opus)];
  SoundStream s;
  if (!s.open(Str(in)) || s.kind() != SOUND_RAW || s.bytes() != 2) {
    std::fprintf(stderr, "ov_snd: %s is not a 16-bit PCM WAVE file\n", in);
    return 1;
  }
  // size() is in bytes over all channels: 8 bytes of stereo make 4 values, two per channel.
  std::vector<int16_t> pcm(size_t(s.size() / 2));
  int got = s.read(pcm.data(), int(s.size()));
  if (got != s.size()) {
    std::fprintf(stderr, "ov_snd: %s is cut short\n", in);
    return 1;
  }
  if (!WriteSnd(Str(out), pcm, s.channels(), uint32_t(s.frequency()), opus ? SND_OPUS : SND_RAW)) {
    std::fprintf(stderr, "ov_snd: cannot write %s\n", out);
    return 1;
  }
  std::printf("ov_snd: wrote %s (%s, %d channel(s), %d Hz, %.2f s)\n", out, opus ? "Opus" : "raw",
              s.channels(), s.frequency(), s.length());
  return 0;
}
