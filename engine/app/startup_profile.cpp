// Map: set-up | document | writing | sampling
#include "engine/app/startup_profile.h"

#include <chrono>

#include "engine/base/env.h"
#include "engine/file/file_system.h"
#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/memory/sort.h"
#include "engine/misc/path.h"
#include "engine/misc/time.h"  // the frame counter

namespace OV {

StartupFrameProfileState StartupFrameProfile;

// Uses `<` alone, so a NaN would compare equal to everything. FrameEnd stores none, because it
// turns whatever is not above 0 into 0.
int Compare(const double& a, const double& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// --- Set-up ---

bool ParseStartupFrameCount(const char* text, int32_t& count) {
  if (!text || !*text) return false;
  int32_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so value is at most 10000 before the next step and 10000 * 10 + 9
    // still fits in int32_t.
    if (value > 10000) return false;
  }
  if (value < 1) return false;
  // Written on success alone; after a false return the caller's number is unchanged.
  count = value;
  return true;
}

// Identity texts are kept as the bytes they came as, and written as such.
static Str8 EnvText(const char* name, const char* fallback) {
  // The fallback stands for an unset variable; one that is set but empty stays empty.
  const char* v = EnvGet(name);
  return Str8(v ? v : fallback);
}

void StartupFrameProfileInit() {
  StartupFrameProfileState& s = StartupFrameProfile;
  if (s.initialised) return;
  // Set before the environment is read, so a set-up that stops early is not tried again by a later
  // call.
  s.initialised = true;
  const char* path = EnvGet("OV_STARTUP_FRAME_PROFILE");
  // Leaving here keeps enabled false, and with it the frame hooks and the writer do nothing.
  if (!path || !*path) return;
  int32_t frames = 120;
  if (const char* v = EnvGet("OV_STARTUP_FRAME_PROFILE_FRAMES")) {
    if (!ParseStartupFrameCount(v, frames)) {
      LogLine("[StartupFrame/Profile] ERROR: OV_STARTUP_FRAME_PROFILE_FRAMES must be an integer from 1 through 10000");
      return;
    }
  }
  s.path = DecodeOSName(path);
  s.requested = frames;
  s.suite = EnvText("OV_STARTUP_FRAME_PROFILE_SUITE", "unspecified");
  s.workload = EnvText("OV_STARTUP_FRAME_PROFILE_WORKLOAD", "unspecified");
  s.mode = EnvText("OV_STARTUP_FRAME_PROFILE_MODE", "unspecified");
  s.run = EnvText("OV_STARTUP_FRAME_PROFILE_RUN", "0");
  // Reserves room for the whole capture now, so that growing the list does not add to the frames
  // being measured.
  s.samples.reserve(frames);
  s.enabled = true;
}

// --- Document ---

static void PutJsonString(Str8& out, const Str8& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (int i = 0; i < text.length(); ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and fall into
    // the control-character branch below.
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    out += char(c);
  }
  out += '"';
}

static Str8 Real(double v) { return Str8(RealToStr(v, 9, 0)); }

// p95 and p99: the k-th smallest value, k = ceil(pct * n / 100), at least the first.
static double Percentile(const Memc<double>& v, int pct) {
  // Needs a sorted, non-empty list. For 120 samples, p95 gives k = (11400 + 99) / 100 = 114, so
  // v[113]; p99 gives k = 119, so v[118].
  int n = v.elms();
  int k = (pct * n + 99) / 100;
  return k < 2 ? v[0] : v[k - 1];
}

// Sorts a copy of the times for the summary, so the frames list can still be written in the order
// of capture.
Str8 StartupFrameProfileDocument(const StartupFrameProfileState& s, bool complete) {
  Memc<double> v;
  v.reserve(s.samples.elms());
  for (const StartupFrameSample& e : s.samples) v.add(e.cpu_ms);
  Sort(v.data(), v.elms(), int(sizeof(double)), [](const void* a, const void* b) {
    return Compare(*static_cast<const double*>(a), *static_cast<const double*>(b));
  });
  const int n = v.elms();
  double median = 0, p95 = 0, p99 = 0, max = 0, low_fps = 0;
  // With no samples the summary keeps its zeros, and the percentile code never indexes an empty
  // list.
  if (n > 0) {
    median = (n & 1) ? v[n / 2] : (v[n / 2] + v[n / 2 - 1]) * 0.5;
    p95 = Percentile(v, 95);
    p99 = Percentile(v, 99);
    max = v[n - 1];
    // The slowest one percent, rounded up: 120 samples give w = 2. The result is 1000 over the
    // mean of those times, so 20 ms and 30 ms give 2 * 1000 / 50 = 40 fps.
    int w = (n + 99) / 100;
    if (w < 1) w = 1;
    double sum = 0;
    for (int i = n - w; i < n; ++i) sum += v[i];
    low_fps = sum > 0 ? w * 1000.0 / sum : 0;
  }

  Str8 out = "{\"schema\":\"orvane.startup_frame_profile/1\",\"complete\":";
  out += complete ? "true" : "false";
  out += ",\"identity\":{\"suite\":";
  PutJsonString(out, s.suite);
  out += ",\"workload\":";
  PutJsonString(out, s.workload);
  out += ",\"mode\":";
  PutJsonString(out, s.mode);
  out += ",\"run\":";
  PutJsonString(out, s.run);
  out += "},\"requested\":";
  out += s.requested;
  out += ",\"captured\":";
  out += int32_t(n);
  out += ",\"frames\":[";
  for (int i = 0; i < s.samples.elms(); ++i) {
    if (i) out += ',';
    out += "{\"app_frame\":";
    out += int64_t(s.samples[i].app_frame);
    out += ",\"cpu_ms\":";
    out += Real(s.samples[i].cpu_ms);
    out += '}';
  }
  out += "],\"summary\":{\"median_ms\":";
  out += Real(median);
  out += ",\"p95_ms\":";
  out += Real(p95);
  out += ",\"p99_ms\":";
  out += Real(p99);
  out += ",\"max_ms\":";
  out += Real(max);
  out += ",\"one_percent_low_fps\":";
  out += Real(low_fps);
  out += "}}";
  return out;
}

// --- Writing ---

bool StartupFrameProfileWrite(bool complete) {
  StartupFrameProfileState& s = StartupFrameProfile;
  // written is set on success alone, so after a failed write StartupFrameProfileAtDelete can try
  // once more.
  if (!s.enabled || s.written) return false;
  Str8 doc = StartupFrameProfileDocument(s, complete);
  File text;
  text.openWriteMemBlocks(64 * 1024);
  text.put(doc.text(), doc.length());
  text.pos(0);
  Str folder = FileDir(s.path);
  // A path without a folder part needs no directory made.
  bool ok = (!folder.is() || CreateDirs(folder)) && text.copyToFile(s.path, nullptr, nullptr, u"@new");
  if (!ok) {
    LogLine(Str("[StartupFrame/Profile] ERROR: failed to write ") + s.path);
    return false;
  }
  s.written = true;
  LogLine(Str("[StartupFrame/Profile] wrote ") + int32_t(s.samples.elms()) + "/" + s.requested +
          " whole-frame CPU samples to " + s.path + (complete ? " (complete)" : " (incomplete)"));
  return true;
}

// --- Sampling ---

// The wall clock, whatever the frame clock is told (a fixed delta freezes it).
static double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StartupFrameProfileFrameBegin() {
  StartupFrameProfileState& s = StartupFrameProfile;
  if (s.enabled && !s.capture_done) s.frame_start = NowSeconds();
}

void StartupFrameProfileFrameEnd() {
  StartupFrameProfileState& s = StartupFrameProfile;
  // Relies on StartupFrameProfileFrameBegin having run in the same frame; otherwise frame_start is
  // stale and the sample is too long.
  if (!s.enabled || s.capture_done) return;
  double ms = (NowSeconds() - s.frame_start) * 1000;
  s.samples.add(StartupFrameSample{Time.frame, ms > 0 ? ms : 0});
  if (s.samples.elms() < s.requested) return;
  // Set whether or not the write succeeds, so the capture stops at the requested count and later
  // frames add nothing.
  s.capture_done = true;
  StartupFrameProfileWrite(true);
}

void StartupFrameProfileAtDelete() {
  StartupFrameProfileState& s = StartupFrameProfile;
  // Covers two cases: the application ended before enough frames were taken, written as
  // incomplete, or the write at the last sample failed, retried here as complete.
  if (s.initialised && s.enabled && !s.written) StartupFrameProfileWrite(s.samples.elms() >= s.requested);
}

}  // namespace OV
