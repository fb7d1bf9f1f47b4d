// The globals: start-up with the default font engine, font faces, the file
// interface, the log and the key numbers the engine backend maps to.
#include "rml_test_support.h"

#include "rml/font_engine_fixed.h"

namespace rmltest {
namespace {

// Checks the library's global parts: the life of the font engine, font loading and measuring, file
// access, logging, path joining and the numbers of the key identifiers. TracingEngine notes its
// life-cycle calls in a list that belongs to the test, so their order can still be compared once
// shutdown has destroyed the engine. RmlTest cases find the library running, while the plain TEST
// cases about fonts start it themselves or test the state before the start.
class TracingEngine : public Rml::FontEngineFixedAdvance {
public:
  explicit TracingEngine(Rml::StringList& trace) : trace_(trace) {}
  ~TracingEngine() override { trace_.push_back("deleted"); }
  void Initialize() override {
    // Asks from inside the hook, so the trace shows whether the library already counted as started
    // when the engine was initialized.
    trace_.push_back(Rml::IsInitialised() ? "initialize after start-up" : "initialize too early");
    FontEngineFixedAdvance::Initialize();
  }
  void Shutdown() override {
    trace_.push_back("shutdown");
    FontEngineFixedAdvance::Shutdown();
  }

private:
  // The destructor still writes here, so the list must outlive the engine.
  Rml::StringList& trace_;
};

TEST(RmlCore, InitialiseOwnsTheFontEngineAndInitializesItLast) {
  Rml::StringList trace;
  Rml::SetFontEngineFactory([&] { return std::make_unique<TracingEngine>(trace); });
  ASSERT_TRUE(Rml::Initialise());
  EXPECT_TRUE(Rml::Initialise());  // already: no second engine
  EXPECT_NE(Rml::GetFontEngineInterface(), nullptr);
  Rml::Shutdown();
  // Exactly three entries also prove that the second Initialise made no further engine.
  EXPECT_EQ(trace, (Rml::StringList{"initialize after start-up", "shutdown", "deleted"}));
  EXPECT_EQ(Rml::GetFontEngineInterface(), nullptr);
  // The factory captures the local trace by reference, so it has to be dropped before the test
  // returns.
  Rml::SetFontEngineFactory(nullptr);
}

TEST_F(RmlTest, FontFacesFromFilesAndMemoryWithTheFixedAdvanceEngine) {
  EXPECT_FALSE(Rml::LoadFontFace(RML_FIXTURES "/no-such-font.ttf"));
  EXPECT_TRUE(system.Warned("no-such-font.ttf"));
  EXPECT_TRUE(Rml::LoadFontFace(RML_FIXTURES "/Fixture-Regular.ttf"));
  // These bytes are no real font, yet loading them must succeed; the empty span must fail.
  const Rml::byte bytes[] = {1, 2, 3};
  EXPECT_FALSE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(), "Empty", Rml::Style::FontStyle::Normal));
  EXPECT_TRUE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(bytes), "LatoLatin", Rml::Style::FontStyle::Normal,
                                Rml::Style::FontWeight::Bold, false, 0));

  Rml::FontEngineInterface* engine = Rml::GetFontEngineInterface();
  const auto normal = Rml::Style::FontStyle::Normal;
  EXPECT_NE(engine->GetFontFaceHandle("fixture", normal, Rml::Style::FontWeight::Normal, 16), 0u);
  EXPECT_EQ(engine->GetFontFaceHandle("unknown", normal, Rml::Style::FontWeight::Normal, 16), 0u);
  // The face was loaded as "LatoLatin", so this finds it regardless of case. A handle of 0 means
  // no such face.
  Rml::FontFaceHandle face = engine->GetFontFaceHandle("latolatin", normal, Rml::Style::FontWeight::Bold, 20);
  ASSERT_NE(face, 0u);
  EXPECT_EQ(engine->GetFontMetrics(face).size, 20);
  Rml::TextShapingContext shaping;
  EXPECT_EQ(engine->GetStringWidth(face, "h\xC3\xA9llo", shaping), 50);  // five code points of 10 px
  shaping.letter_spacing = 1.9f;  // whole pixels only
  // 1.9 is cut to 1, which gives 2 x (10 + 1) = 22.
  EXPECT_EQ(engine->GetStringWidth(face, "ab", shaping), 22);
  shaping.letter_spacing = -30;
  // 2 x (10 - 30) would be -40; the width stops at 0.
  EXPECT_EQ(engine->GetStringWidth(face, "ab", shaping), 0);
  EXPECT_EQ(engine->PrepareFontEffects(face, {}), 0);
}

TEST(RmlCore, FontsBeforeInitialiseFail) {
  RecordingSystem system;
  Rml::SetSystemInterface(&system);
  EXPECT_FALSE(Rml::LoadFontFace(RML_FIXTURES "/Fixture-Regular.ttf"));
  EXPECT_TRUE(system.Warned("before Initialise"));
  // The library holds a pointer to the local system, so it is cleared before that object dies.
  Rml::SetSystemInterface(nullptr);
}

TEST_F(RmlTest, DefaultFileInterfaceReadsSeeksAndMeasures) {
  Rml::FileInterface* files = Rml::GetFileInterface();
  Rml::FileHandle f = files->Open(RML_FIXTURES "/linked.rcss");
  ASSERT_NE(f, 0u);
  const size_t length = files->Length(f);
  // Measuring the length must leave the read position at the start.
  EXPECT_EQ(files->Tell(f), 0u);
  char head[2];
  EXPECT_EQ(files->Read(head, 2, f), 2u);
  EXPECT_EQ(Rml::String(head, 2), "/*");
  EXPECT_TRUE(files->Seek(f, -1, SEEK_END));
  EXPECT_EQ(files->Tell(f), length - 1);
  files->Close(f);
  EXPECT_EQ(files->Open(RML_FIXTURES "/absent"), 0u);
}

TEST_F(RmlTest, LogReachesTheSystemInterface) {
  Rml::Log::Message(Rml::Log::LT_WARNING, "value %d", 42);
  EXPECT_TRUE(system.Warned("value 42"));
  EXPECT_EQ(Rml::GetVersion(), "6.3");
}

TEST(RmlSystemInterface, JoinPathKeepsSchemesAndJoinsToTheDocumentFolder) {
  struct Case {
    const char* document;
    const char* path;
    const char* joined;
  };
  // A colon before the first slash marks a scheme, and the path is kept whole. In "dir/x:y" the
  // slash comes first, so it is joined like a plain relative path. A document without a folder
  // adds nothing.
  const Case cases[] = {
      {"Bin/Data/RmlUi/launcher.rml", "art/a.png", "Bin/Data/RmlUi/art/a.png"},
      {"launcher.rml", "a.png", "a.png"},
      {"Bin/launcher.rml", "icon:0123", "icon:0123"},
      {"Bin/launcher.rml", "tex:ab/cd", "tex:ab/cd"},
      {"Bin/launcher.rml", "dir/x:y", "Bin/dir/x:y"},
  };
  Rml::SystemInterface system;
  for (const Case& c : cases) {
    Rml::String out;
    system.JoinPath(out, c.document, c.path);
    EXPECT_EQ(out, c.joined) << c.path;
  }
}

// The numbers the engine backend's key map relies on.
TEST(RmlInput, KeyIdentifiersKeepTheirNumbers) {
  using namespace Rml::Input;
  // Runs are pinned at both ends: KI_A at 12 and KI_Z at 37 leave room for exactly the 26 letters.
  const std::pair<KeyIdentifier, int> cases[] = {
      {KI_UNKNOWN, 0},   {KI_SPACE, 1},     {KI_0, 2},          {KI_9, 11},       {KI_A, 12},
      {KI_Z, 37},        {KI_OEM_1, 38},    {KI_OEM_PLUS, 39},  {KI_OEM_COMMA, 40}, {KI_OEM_MINUS, 41},
      {KI_OEM_PERIOD, 42}, {KI_OEM_2, 43},  {KI_OEM_3, 44},     {KI_OEM_4, 45},   {KI_OEM_5, 46},
      {KI_OEM_6, 47},    {KI_OEM_7, 48},    {KI_NUMPAD0, 51},   {KI_NUMPAD9, 60}, {KI_BACK, 69},
      {KI_TAB, 70},      {KI_RETURN, 72},   {KI_ESCAPE, 81},    {KI_PRIOR, 86},   {KI_NEXT, 87},
      {KI_END, 88},      {KI_HOME, 89},     {KI_LEFT, 90},      {KI_UP, 91},      {KI_RIGHT, 92},
      {KI_DOWN, 93},     {KI_INSERT, 98},   {KI_DELETE, 99},    {KI_F1, 107},     {KI_F12, 118},
      {KI_LSHIFT, 138},  {KI_RSHIFT, 139},  {KI_LCONTROL, 140}, {KI_RCONTROL, 141}, {KI_LMENU, 142},
      {KI_RMENU, 143},
  };
  for (auto [key, number] : cases) EXPECT_EQ(int(key), number);
  // The modifiers are separate bits, so they combine by OR: ctrl with shift is 3.
  EXPECT_EQ(int(KM_CTRL), 1);
  EXPECT_EQ(int(KM_SHIFT), 2);
  EXPECT_EQ(int(KM_ALT), 4);
}

}  // namespace
}  // namespace rmltest
