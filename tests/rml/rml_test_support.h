// Shared pieces of the document library's tests: a system interface that
// records log lines and answers translations from a table, and a fixture with
// the library started and one context made.
#pragma once

#include "rml/rml.h"
#include "rml/rml_reader.h"
#include "tools/rmldump/dump.h"

#include <gtest/gtest.h>

#include <map>

namespace rmltest {

class RecordingSystem : public Rml::SystemInterface {
public:
  std::map<Rml::String, Rml::String> translations;  // "#{key}" -> text
  Rml::StringList warnings;  // warnings and errors, in order
  Rml::StringList translate_calls;

  int TranslateString(Rml::String& translated, const Rml::String& input) override {
    translate_calls.push_back(input);
    auto it = translations.find(input);
    if (it == translations.end()) return Rml::SystemInterface::TranslateString(translated, input);
    translated = it->second;
    return 1;
  }
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
    if (type == Rml::Log::LT_WARNING || type == Rml::Log::LT_ERROR) warnings.push_back(message);
    return true;
  }
  bool Warned(const Rml::String& part) const {
    for (const Rml::String& w : warnings)
      if (w.find(part) != Rml::String::npos) return true;
    return false;
  }
};

class RmlTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rml::SetSystemInterface(&system);
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("test", {800, 600});
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override { Rml::Shutdown(); }

  Rml::ElementDocument* Load(const Rml::String& rml) { return context->LoadDocumentFromMemory(rml); }
  Rml::String Dump(const Rml::String& rml) { return rmldump::DumpTree(*Load(rml)); }

  RecordingSystem system;
  Rml::Context* context = nullptr;
};

}  // namespace rmltest
