// The crash record reader, the module list, the report events as JSON, the
// DSN and the envelope.
#include <gtest/gtest.h>

#include "launcher/diagnostics/crash_event.h"
#include "launcher/diagnostics/crash_modules.h"
#include "launcher/diagnostics/crash_upload.h"
#include "launcher/web/json.h"
#include "tests/launcher/diagnostics/crash_peers.h"

namespace ivn {
namespace {

// Two frames, the innermost one first. Other tests cut or reuse this text, so its last four
// characters must stay "end" and a line break.
const std::string kRecord =
    "ivn-crash 1\nsignal 11\ncode 1\naddress 0x10\nthread 4242\ntime 1700000000\n"
    "frame 0x401000\nframe 0x402000\nend\n";

TEST(CrashRecord, AWholeRecordIsRead) {
  CrashRecord record;
  ASSERT_TRUE(parseCrashRecord(kRecord, record));
  EXPECT_EQ(record.signal, 11);
  EXPECT_EQ(record.code, 1);
  EXPECT_EQ(record.address, 0x10u);
  EXPECT_EQ(record.thread, 4242);
  EXPECT_EQ(record.time, 1700000000);
  EXPECT_EQ(record.frames, (std::vector<uint64_t>{0x401000, 0x402000}));
}

TEST(CrashRecord, TruncatedOrGarbledRecordsAreRefused) {
  // Among the rules broken here: the text must reach its end line, the version must be 1, a signal
  // other than 0 must be given, numbers must fit and have nothing after them, addresses need 0x
  // and digits, and an unknown word refuses the whole record. The 17 hex digits of one frame
  // exceed 64 bits.
  const std::string cases[] = {
      "",
      kRecord.substr(0, kRecord.size() - 4),  // killed before "end"
      kRecord.substr(0, 30),
      "ivn-crash 2\nsignal 11\nend\n",
      "ivn-crash 1\nend\n",  // no signal
      "ivn-crash 1\nsignal 0\nend\n",
      "ivn-crash 1\nsignal 99999999999999999999999\nend\n",
      "ivn-crash 1\nsignal 11\nframe 401000\nend\n",
      "ivn-crash 1\nsignal 11\nframe 0x\nend\n",
      "ivn-crash 1\nsignal 11\nframe 0x12345678901234567\nend\n",
      "ivn-crash 1\nsignal 11\nwhat 1\nend\n",
      "ivn-crash 1\nsignal 11x\nend\n",
      std::string("ivn-crash 1\nsignal 11\0\nend\n", 25),
      "ivn-crash 1\nsignal\nend\n",
  };
  for (const std::string& text : cases) {
    CrashRecord record;
    EXPECT_FALSE(parseCrashRecord(text, record)) << text;
  }
}

TEST(CrashRecord, FramesAreBounded) {
  std::string text = "ivn-crash 1\nsignal 6\n";
  for (int i = 0; i < 10000; ++i) text += "frame 0x1\n";
  CrashRecord record;
  // Too many frames do not spoil the record: it is still accepted, with at most 256 of them kept.
  ASSERT_TRUE(parseCrashRecord(text + "end\n", record));
  EXPECT_LE(record.frames.size(), 256u);
}

TEST(CrashModules, TheProgramIsListedWithItsBuildIdAndSurvivesTheRoundTrip) {
  std::vector<ModuleInfo> modules = loadedModules();
  ASSERT_FALSE(modules.empty());
  // The program comes first in the list; the other checks on modules[0] build on that.
  EXPECT_NE(modules[0].path.find("test_diagnostics"), std::string::npos) << modules[0].path;
  EXPECT_EQ(modules[0].buildId.size(), 40u);  // the linker's SHA-1 id
  // parseModules is linked into the program, so its address must fall in the half-open range from
  // base to base + size.
  uintptr_t here = reinterpret_cast<uintptr_t>(&parseModules);
  EXPECT_TRUE(here >= modules[0].base && here < modules[0].base + modules[0].size);
  // Written to text and parsed back, the list must keep its length, its order and all four fields.
  std::vector<ModuleInfo> back = parseModules(modulesText(modules));
  ASSERT_EQ(back.size(), modules.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].path, modules[i].path);
    EXPECT_EQ(back[i].base, modules[i].base);
    EXPECT_EQ(back[i].size, modules[i].size);
    EXPECT_EQ(back[i].buildId, modules[i].buildId);
  }
  // The unreadable lines, the empty line and the module of size 0 yield no entry.
  EXPECT_TRUE(parseModules("garbage\n12 zz - /x\n\n1 0 - /zero-size\n").empty());
  // The path is the rest of the line after the third field, so its spaces stay.
  EXPECT_EQ(parseModules("10 20 - /path with spaces\n").at(0).path, "/path with spaces");
}

// Fixed values that the event tests look for again in the JSON.
EventContext testContext() {
  EventContext context;
  context.release = "launcher@0.12.7";
  context.environment = "production";
  context.installId = "11111111-2222-4333-8444-555555555555";
  context.tags = {{"app", "launcher"}, {"wire", "70"}};
  return context;
}

TEST(CrashEvent, ACrashRecordBecomesAnUnhandledSignalEventWithItsModules) {
  CrashRecord record;
  ASSERT_TRUE(parseCrashRecord(kRecord, record));
  // Covers 0x400000 up to 0x410000, so both frames of kRecord lie inside it.
  ModuleInfo module{"/opt/ivn/launcher", 0x400000, 0x10000, "abcd"};
  std::string id = newEventId();
  JsonValue event;
  std::string error;
  // The JSON is parsed back, so the checks depend on its content and not on its spacing or key
  // order.
  ASSERT_TRUE(JsonParse(eventJson(testContext(), eventFromRecord(record, {module}), id), event, &error)) << error;
  EXPECT_EQ(event.get("event_id").stringOr(""), id);
  EXPECT_EQ(event.get("level").stringOr(""), "fatal");
  EXPECT_EQ(event.get("release").stringOr(""), "launcher@0.12.7");
  EXPECT_EQ(event.get("tags").get("wire").stringOr(""), "70");
  EXPECT_EQ(event.get("tags").get("app").stringOr(""), "launcher");
  EXPECT_EQ(event.get("user").get("id").stringOr(""), "11111111-2222-4333-8444-555555555555");
  const JsonValue& exception = event.get("exception").get("values").at(0);
  EXPECT_EQ(exception.get("type").stringOr(""), "SIGSEGV");
  EXPECT_EQ(exception.get("mechanism").get("type").stringOr(""), "signalhandler");
  // The default is true, so a missing field fails the check just as a wrong one does.
  EXPECT_FALSE(exception.get("mechanism").get("handled").boolOr(true));
  const JsonValue& frames = exception.get("stacktrace").get("frames");
  ASSERT_EQ(frames.size(), 2u);
  // The record lists 0x401000 first and the event turns the order round, so it is found at index
  // 1.
  EXPECT_EQ(frames.at(1).get("instruction_addr").stringOr(""), "0x401000");  // innermost last
  const JsonValue& image = event.get("debug_meta").get("images").at(0);
  EXPECT_EQ(image.get("code_file").stringOr(""), "/opt/ivn/launcher");
  EXPECT_EQ(image.get("image_addr").stringOr(""), "0x400000");
  EXPECT_EQ(image.get("code_id").stringOr(""), "abcd");
}

// Only a fault names an address; a sent signal names its sender.
TEST(CrashEvent, TheValueNamesTheFaultAddressOrTheSender) {
  // Code 1 comes with an address and code 0 with a sender; with neither line the value names just
  // the signal and the thread.
  const std::pair<std::string, std::string> cases[] = {
      {"code 1\naddress 0x10\n", "Fatal signal SIGSEGV at 0x10 (thread 7)"},
      {"code 0\nsender 4321\n", "Fatal signal SIGSEGV sent by pid 4321 (thread 7)"},
      {"", "Fatal signal SIGSEGV (thread 7)"},
  };
  for (const auto& [lines, value] : cases) {
    CrashRecord record;
    ASSERT_TRUE(parseCrashRecord("ivn-crash 1\nsignal 11\n" + lines + "thread 7\nend\n", record)) << lines;
    EXPECT_EQ(eventFromRecord(record, {}).value, value);
  }
}

// An install path that is not UTF-8 (Latin-1 "é" here) keeps the event valid
// JSON: the stray byte is written as \xe9, the characters around it stay.
// Characters beyond U+FFFF are UTF-16 pairs whose second half may fall in
// the range that stands for a stray byte: they stay characters.
TEST(CrashEvent, TextThatIsNotUtf8IsEscapedAndTheEventStaysValid) {
  struct Case {
    const char* what;
    std::string path, shown;
  };
  // The bytes ed b3 a9 would decode to U+DCE9, a lone surrogate that UTF-8 forbids, so all three
  // are escaped one by one. e2 82 lacks the third byte of its character. Valid characters, among
  // them the four-byte ones, pass through unchanged.
  const Case cases[] = {
      {"Latin-1 folder", "/opt/caf\xe9/launcher", "/opt/caf\\xe9/launcher"},
      {"UTF-8 folder", "/opt/caf\xc3\xa9/launcher", "/opt/caf\xc3\xa9/launcher"},
      {"an encoded surrogate", "/opt/\xed\xb3\xa9", "/opt/\\xed\\xb3\\xa9"},
      {"cut in a character", "/opt/\xe2\x82", "/opt/\\xe2\\x82"},
      {"U+1F4A9 (second half U+DCA9)", "/opt/\xF0\x9F\x92\xA9/launcher", "/opt/\xF0\x9F\x92\xA9/launcher"},
      {"U+200C9 (second half U+DCC9)", "/opt/\xF0\xA0\x83\x89", "/opt/\xF0\xA0\x83\x89"},
      {"a stray byte after U+1F4A9", "/opt/\xF0\x9F\x92\xA9\xe9", "/opt/\xF0\x9F\x92\xA9\\xe9"},
      {"a stray high-surrogate encoding before a low one", "/\xed\xa0\xbd\xed\xb2\xa9", "/\\xed\\xa0\\xbd\\xed\\xb2\\xa9"},
  };
  CrashRecord record;
  ASSERT_TRUE(parseCrashRecord(kRecord, record));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrashEvent event = eventFromRecord(record, {{c.path, 0x400000, 0x10000, ""}});
    // Puts the same text in a second place, so that escaping is checked for extra values as well
    // as for module paths.
    event.extra["exit_message"] = "cannot open " + c.path;
    JsonValue parsed;
    std::string error;
    ASSERT_TRUE(JsonParse(eventJson(testContext(), event, newEventId()), parsed, &error)) << error;
    EXPECT_EQ(parsed.get("debug_meta").get("images").at(0).get("code_file").stringOr(""), c.shown);
    EXPECT_EQ(parsed.get("extra").get("exit_message").stringOr(""), "cannot open " + c.shown);
  }
}

TEST(CrashEvent, AnEngineExitSendsItsFirstLineCutAndTheWholeText) {
  std::string longFirst(300, 'x');
  // The two bytes take positions 199 and 200, counted from 0. A cut after 200 bytes would keep
  // only the first of them, so the whole character goes and 199 bytes remain.
  longFirst.replace(199, 2, "\xC3\xA9");  // a character across the 200-byte cut
  struct Case {
    std::string message, value;
  } cases[] = {
      {"Can't load Pak \"Bin/Engine.pak\"\nFile: x\nLine: 3", "Can't load Pak \"Bin/Engine.pak\""},
      {longFirst + "\nmore", longFirst.substr(0, 199)},
      {"", "(no message)"},
  };
  for (const Case& c : cases) {
    JsonValue event;
    ASSERT_TRUE(JsonParse(eventJson(testContext(), engineExitEvent(c.message, {0x1234}), newEventId()), event, nullptr));
    const JsonValue& exception = event.get("exception").get("values").at(0);
    EXPECT_EQ(exception.get("type").stringOr(""), "EngineExit");
    EXPECT_EQ(exception.get("value").stringOr(""), c.value);
    // The limit is counted in bytes of the parsed text, not in characters.
    EXPECT_LE(exception.get("value").stringOr("").size(), 200u);
    EXPECT_EQ(exception.get("mechanism").get("type").stringOr(""), "engine_exit");
    EXPECT_FALSE(exception.get("mechanism").get("handled").boolOr(true));
    // Only the value is cut; the extra field carries the whole message, later lines included, and
    // an empty message is replaced by the same words in both.
    EXPECT_EQ(event.get("extra").get("exit_message").stringOr(""), c.message.empty() ? "(no message)" : c.message);
  }
}

TEST(CrashEvent, IdsHaveTheirShapes) {
  std::string event = newEventId(), install = newInstallId();
  EXPECT_EQ(event.size(), 32u);
  EXPECT_EQ(event.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(event, newEventId());
  EXPECT_EQ(install.size(), 36u);
  EXPECT_EQ(install[8], '-');
  // In the 8-4-4-4-12 form of a UUID, position 14 holds the version digit, and 4 means random.
  EXPECT_EQ(install[14], '4');
  EXPECT_EQ(jsonString(std::string("a\"\\\n\x01", 5)), "\"a\\\"\\\\\\n\\u0001\"");
}

TEST(CrashDsn, WellFormedDsnsGiveTheirEnvelopeUrl) {
  struct Case {
    std::string dsn, url;
  } cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.net/4501",
       "https://o1.ingest.example.net/api/4501/envelope/"},
      {"https://0123456789abcdef0123456789abcdef@reports.example.net:8443/7",
       "https://reports.example.net:8443/api/7/envelope/"},
      {"http://0123456789abcdef0123456789abcdef@127.0.0.1:9000/42", "http://127.0.0.1:9000/api/42/envelope/"},
  };
  for (const Case& c : cases) {
    CrashDsn dsn;
    std::string why;
    ASSERT_TRUE(parseCrashDsn(c.dsn, dsn, &why)) << c.dsn << ": " << why;
    // The key leaves the URL and travels in the header; host and port stay, and project 4501
    // becomes /api/4501/envelope/.
    EXPECT_EQ(envelopeUrl(dsn), c.url);
    EXPECT_EQ(sentryAuthHeader(dsn), "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef");
  }
}

TEST(CrashDsn, MalformedDsnsAreRefused) {
  const char* cases[] = {
      "",
      "not a dsn",
      "https://o1.example.net/4501",                                      // no key
      "https://0123456789ABCDEF0123456789ABCDEF@o1.example.net/4501",     // upper-case key
      "https://0123456789abcdef0123456789abcde@o1.example.net/4501",      // 31 digits
      "https://0123456789abcdef0123456789abcdefg@o1.example.net/4501",
      "https://0123456789abcdef0123456789abcdef@o1.example.net",          // no project
      "https://0123456789abcdef0123456789abcdef@o1.example.net/abc",
      "https://0123456789abcdef0123456789abcdef@o1.example.net/45/01",
      "https://0123456789abcdef0123456789abcdef@/4501",
      "https://0123456789abcdef0123456789abcdef@host:0/1",
      "https://0123456789abcdef0123456789abcdef@host:99999/1",
      "https://0123456789abcdef0123456789abcdef@ho st/1",
      "ftp://0123456789abcdef0123456789abcdef@host/1",
      "http://0123456789abcdef0123456789abcdef@reports.example.net/1",  // plain http off loopback
  };
  for (const char* text : cases) {
    CrashDsn dsn;
    std::string why;
    EXPECT_FALSE(parseCrashDsn(text, dsn, &why)) << text;
    // Each refusal must also say why, not just return false.
    EXPECT_FALSE(why.empty()) << text;
  }
}

TEST(CrashEnvelope, HeaderThenEventThenTheTailAttachment) {
  CrashDsn dsn;
  ASSERT_TRUE(parseCrashDsn("https://0123456789abcdef0123456789abcdef@h.example.net/9", dsn, nullptr));
  std::string event = "{\"event_id\":\"e\"}";
  // The tail has line breaks of its own, so only the length in the item header can tell where the
  // payload ends.
  std::string tail = "line one\nline two\n";
  // The sending time is passed in, so the test can compare it with a fixed text.
  std::string body = buildEnvelope(dsn, "e1", event, tail, "2026-01-02T03:04:05Z");
  std::string header;
  std::vector<ivntest::EnvelopeItem> items;
  ASSERT_TRUE(ivntest::splitEnvelope(body, header, items));
  JsonValue h;
  ASSERT_TRUE(JsonParse(header, h, nullptr));
  EXPECT_EQ(h.get("event_id").stringOr(""), "e1");
  EXPECT_EQ(h.get("dsn").stringOr(""), dsn.text);
  EXPECT_EQ(h.get("sent_at").stringOr(""), "2026-01-02T03:04:05Z");
  ASSERT_EQ(items.size(), 2u);
  JsonValue first, second;
  ASSERT_TRUE(JsonParse(items[0].header, first, nullptr));
  ASSERT_TRUE(JsonParse(items[1].header, second, nullptr));
  EXPECT_EQ(first.get("type").stringOr(""), "event");
  EXPECT_EQ(items[0].payload, event);
  EXPECT_EQ(second.get("type").stringOr(""), "attachment");
  EXPECT_EQ(second.get("filename").stringOr(""), "log-tail.txt");
  EXPECT_EQ(second.get("length").intOr(0), int64_t(tail.size()));
  EXPECT_EQ(items[1].payload, tail);
  std::vector<ivntest::EnvelopeItem> noTail;
  // An empty tail adds no attachment item. A fresh vector is needed because splitEnvelope appends
  // to the one it gets.
  ASSERT_TRUE(ivntest::splitEnvelope(buildEnvelope(dsn, "e1", event, "", "t"), header, noTail));
  EXPECT_EQ(noTail.size(), 1u);
}

}  // namespace
}  // namespace ivn
