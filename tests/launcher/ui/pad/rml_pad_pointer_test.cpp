// The pad's pointer input reaching a document context: the virtual mouse
// moves over an element and A clicks it.
#include <string>

#include "launcher/ui/pad/rml_pad_pointer.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/event.h"
#include "rml/event_listener.h"
#include "tests/launcher/ui/pad/pad_fixture.h"

using namespace ivn::pad;
using namespace padtest;

namespace {

// Logs each event type followed by a space, so one click reads "click " and two would read "click
// click ".
struct Clicks : Rml::EventListener {
  void ProcessEvent(Rml::Event& e) override { log += e.GetType() + " "; }
  std::string log;
};

TEST_F(Pad, TheVirtualMouseClicksAnElementOfTheContext) {
  Rml::ElementDocument* page = document_context->LoadDocumentFromMemory(
      "<rml><body><div id='btn' style='position: absolute; left: 0; top: 0; width: 100px; height: 100px;'>"
      "</div></body></rml>");
  ASSERT_NE(page, nullptr);
  page->Show();
  document_context->Update();
  Clicks clicks;
  page->GetElementById("btn")->AddEventListener("click", &clicks);
  RmlPadPointer pointer(document_context);
  // SetUp has already stepped the virtual mouse with the recorder as its target, so that is ended
  // before another target takes over.
  padMouseShutdown(&context_);

  MoveRealMouse(300, 300);
  SDL_Joystick* j = Attach();
  // Stands in for the fixture's Frame(), which steps into the recorder. The context is updated
  // after the pad step, so hover and clicks are checked against the current page.
  auto frame = [&](double dt) {
    ticks += uint64_t(dt * 1e9);
    OV::Time.setFixedDelta(dt);
    OV::Time.update();
    SDL_JoystickUpdate();
    platform::PumpPendingEvents();
    OV::Joypads.update();
    OV::Mouse.update();
    const ControllerState& s = controllerState();
    padVirtualMouseStep(&pointer, s, s.controller_mode, false);
    document_context->Update();
    OV::Joypads.clear();
    OV::Mouse.clear();
    OV::InputDevices.events.clear();
  };
  frame(0.05);
  Axis(j, 0, kAxisMin);  // up and left onto the element
  Axis(j, 1, kAxisMin);
  // Full deflection is 900 px a second, so 0.05 s gives 45 px and six frames take 300 to 30. A
  // single 0.3 s frame would be clamped to 45 px.
  for (int i = 0; i < 6; ++i) frame(0.05);  // 270 px each way, to 30, 30
  Axis(j, 0, 0);
  Axis(j, 1, 0);
  frame(0.05);
  EXPECT_EQ(clicks.log, "");
  EXPECT_NEAR(padPointerX(), 30, 1);
  EXPECT_NEAR(padPointerY(), 30, 1);
  EXPECT_EQ(document_context->GetHoverElement(), page->GetElementById("btn"));
  Button(j, 0, true);
  frame(0.05);
  Button(j, 0, false);
  frame(0.05);
  EXPECT_EQ(clicks.log, "click ");
  // The pointer and the listener are locals, so both are detached before they go out of scope. The
  // context outlives the test, hence the close.
  padMouseShutdown(&pointer);
  page->GetElementById("btn")->RemoveEventListener("click", &clicks);
  page->Close();
}

}  // namespace
