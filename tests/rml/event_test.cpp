// Event dispatch: capture, target and bubble phases, stopping, parameters,
// and listeners and elements that change or vanish while an event runs.
#include "rml_test_support.h"

#include <functional>

namespace rmltest {
namespace {

// Calls a function for each event and records "id:phase" for it.
class Recorder : public Rml::EventListener {
public:
  // The log is held by reference, so several recorders can write to one list and show the order
  // between them. It has to outlive each recorder. Without an action the recorder only logs.
  Recorder(Rml::StringList& log, std::function<void(Rml::Event&)> action = {}) : log_(log), action_(std::move(action)) {}
  // The entry is written before the action runs, so an action that removes elements or listeners
  // still leaves a trace of its own call. The entry names the element being visited, not the
  // event's target.
  void ProcessEvent(Rml::Event& event) override {
    // Indexed by the phase's numeric value, so bubble has to be 4 and no phase may have a larger
    // value.
    static const char* const kPhase[] = {"none", "capture", "target", "", "bubble"};
    Rml::Element* current = event.GetCurrentElement();
    // An element without an id is logged by its tag, which is why the document appears as "body"
    // in the expected lists.
    log_.push_back((current->GetId().empty() ? current->GetTagName() : current->GetId()) + ":" +
                   kPhase[int(event.GetPhase())]);
    // Calling an empty std::function throws, so recorders made without an action need this test.
    if (action_) action_(event);
  }
  // Counts registrations, not elements: one listener added twice to an element counts twice.
  void OnAttach(Rml::Element*) override { ++attached; }
  void OnDetach(Rml::Element*) override { ++detached; }
  int attached = 0, detached = 0;

private:
  Rml::StringList& log_;
  std::function<void(Rml::Event&)> action_;
};

// Gives each test a fresh chain of body, outer, inner and target. Recorders are locals of the test
// body, so they are destroyed before the log, and often before the elements they listen to.
class EventTest : public RmlTest {
protected:
  void SetUp() override {
    RmlTest::SetUp();
    doc = Load("<div id=outer><div id=inner><span id=target>x</span></div></div>");
    outer = doc->GetElementById("outer");
    inner = doc->GetElementById("inner");
    target = doc->GetElementById("target");
  }
  Rml::StringList log;
  Rml::ElementDocument* doc = nullptr;
  Rml::Element *outer = nullptr, *inner = nullptr, *target = nullptr;
};

TEST_F(EventTest, CaptureFromTheTopThenTargetThenBubble) {
  Recorder r(log);
  // The cast gives the braced list a single element type, as doc is a pointer to a derived class.
  for (Rml::Element* e : {(Rml::Element*)doc, outer, inner, target}) {
    e->AddEventListener("click", &r, true);
    e->AddEventListener("click", &r, false);
  }
  EXPECT_TRUE(target->DispatchEvent("click", {}));
  // The capture registrations run from the body down and the others run back up. At the target
  // both kinds run in the target phase, hence two equal entries there.
  EXPECT_EQ(log, (Rml::StringList{"body:capture", "outer:capture", "inner:capture", "target:target", "target:target",
                                  "inner:bubble", "outer:bubble", "body:bubble"}));
  // Four elements with two registrations each.
  EXPECT_EQ(r.attached, 8);
}

TEST_F(EventTest, StopPropagationEndsAfterTheCurrentElement) {
  Recorder stopper(log, [](Rml::Event& e) { e.StopPropagation(); });
  Recorder plain(log);
  inner->AddEventListener("click", &stopper);
  inner->AddEventListener("click", &plain);  // same element: still runs
  doc->AddEventListener("click", &plain);
  // The dispatch reports false once a listener has stopped it.
  EXPECT_FALSE(target->DispatchEvent("click", {}));
  EXPECT_EQ(log, (Rml::StringList{"inner:bubble", "inner:bubble"}));

  log.clear();
  Recorder immediate(log, [](Rml::Event& e) { e.StopImmediatePropagation(); });
  // The order of adding matters: the stopping listener comes first, so the second one on the same
  // element is cut off. The listeners left on inner and doc from the first half are not reached
  // either.
  target->AddEventListener("click", &immediate);
  target->AddEventListener("click", &plain);
  EXPECT_FALSE(target->DispatchEvent("click", {}));
  EXPECT_EQ(log, (Rml::StringList{"target:target"}));
}

TEST_F(EventTest, ClickCarriesButtonZeroAndItsTarget) {
  int button = -1;
  Rml::Element* seen_target = nullptr;
  // The listener sits on the document while the click starts at the span, so the target seen has
  // to stay the span during bubbling. A button of -1 would mean that the parameter was missing.
  Recorder r(log, [&](Rml::Event& e) {
    button = e.GetParameter<int>("button", -1);
    seen_target = e.GetTargetElement();
  });
  doc->AddEventListener("click", &r);
  target->Click();
  EXPECT_EQ(button, 0);
  EXPECT_EQ(seen_target, target);
  target->DispatchEvent("click", {{"button", 2}});
  EXPECT_EQ(button, 2);
}

TEST_F(EventTest, FocusAndBlurDoNotBubble) {
  Recorder r(log);
  doc->AddEventListener("focus", &r);
  doc->AddEventListener("blur", &r);
  target->AddEventListener("focus", &r);
  doc->Show();
  // Drops what showing the document logged, so that only the move of the focus is checked.
  log.clear();
  ASSERT_TRUE(target->Focus());
  // Blur comes before focus. If focus bubbled, the span's would add a "body:bubble" entry, as the
  // document listens for it too.
  EXPECT_EQ(log, (Rml::StringList{"body:target", "target:target"}));  // the document's blur, the span's focus
}

// A row whose click rebuilds the list it sits in, as the launcher's rows do.
TEST_F(EventTest, ListenerRebuildingItsParentMidBubble) {
  // A second document beside the fixture's own. The rebuilt row reuses the ids, so only the
  // observers can tell the old elements from the new.
  Rml::ElementDocument* page = Load("<div id=list><div id=row class=row><span id=label>tier</span></div></div>");
  Rml::Element* list = page->GetElementById("list");
  Rml::Element* row = page->GetElementById("row");
  Rml::ObserverPtr<Rml::Element> old_row = row->GetObserverPtr();
  Rml::ObserverPtr<Rml::Element> old_label = page->GetElementById("label")->GetObserverPtr();
  bool row_alive_after_rebuild = false;
  Recorder rebuild(log, [&](Rml::Event& e) {
    list->SetInnerRML("<div id=row class=row><span id=label>new</span></div>");
    // Runs after the row has left the tree. The dispatch still has to hold the row, and it must
    // remain the event's current element.
    row_alive_after_rebuild = bool(old_row) && e.GetCurrentElement()->GetId() == "row";
  });
  Recorder after(log);
  row->AddEventListener("click", &rebuild);
  row->AddEventListener("click", &after);  // its row is gone: never runs
  list->AddEventListener("click", &after);
  page->AddEventListener("click", &after);
  EXPECT_TRUE(old_label->DispatchEvent("click", {{"button", 0}}));
  EXPECT_TRUE(row_alive_after_rebuild);
  // "row" appears once, from the rebuilding listener. The list and the body are still in the
  // document, so the event goes on to them.
  EXPECT_EQ(log, (Rml::StringList{"row:bubble", "list:bubble", "body:bubble"}));
  EXPECT_FALSE(old_row);  // released once the dispatch returned
  EXPECT_FALSE(old_label);
  EXPECT_EQ(page->GetElementById("label")->GetInnerRML(), "new");
}

TEST_F(EventTest, RemovedAncestorsAreSkippedTheDocumentStillHears) {
  Rml::ElementPtr kept;
  // Keeps the removed subtree alive beyond the dispatch. That shows inner and outer are skipped
  // because they left the document, not because they were destroyed.
  Recorder remove(log, [&](Rml::Event&) { kept = doc->RemoveChild(outer); });
  Recorder plain(log);
  target->AddEventListener("click", &remove);
  inner->AddEventListener("click", &plain);
  outer->AddEventListener("click", &plain);
  doc->AddEventListener("click", &plain);
  target->DispatchEvent("click", {});
  EXPECT_EQ(log, (Rml::StringList{"target:target", "body:bubble"}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetOwnerDocument(), nullptr);
}

TEST_F(EventTest, ElementDroppedDuringDispatchLivesUntilItReturns) {
  Rml::ObserverPtr<Rml::Element> watched = outer->GetObserverPtr();
  bool alive_inside = false;
  Recorder drop(log, [&](Rml::Event&) {
    doc->RemoveChild(outer);  // the returned owner is dropped at once
    // Reads the target, a grandchild of the removed element, so the whole subtree has to survive
    // until the dispatch returns, not just its top.
    alive_inside = bool(watched) && target->GetTagName() == "span";
  });
  target->AddEventListener("click", &drop);
  target->DispatchEvent("click", {});
  EXPECT_TRUE(alive_inside);
  EXPECT_FALSE(watched);
}

TEST_F(EventTest, ListenerRemovedDuringTheDispatchDoesNotRun) {
  Recorder later(log);
  // Removes one registration further along the same element's list and one higher up the path.
  // Neither may run, so the dispatch cannot rely on a list of listeners taken at its start.
  Recorder remover(log, [&](Rml::Event&) {
    target->RemoveEventListener("click", &later);
    doc->RemoveEventListener("click", &later);
  });
  target->AddEventListener("click", &remover);
  target->AddEventListener("click", &later);
  doc->AddEventListener("click", &later);
  target->DispatchEvent("click", {});
  EXPECT_EQ(log, (Rml::StringList{"target:target"}));
  // One detach for each registration removed, on the target and on the document.
  EXPECT_EQ(later.detached, 2);
}

TEST_F(EventTest, DestroyedListenerIsNeverCalled) {
  // Held on the heap so that the test decides when it dies. Elements do not own their listeners,
  // so destroying one has to unhook it from both elements.
  auto doomed = std::make_unique<Recorder>(log);
  Recorder plain(log);
  target->AddEventListener("click", doomed.get());
  doc->AddEventListener("click", doomed.get());
  doc->AddEventListener("click", &plain);
  doomed.reset();
  target->DispatchEvent("click", {});
  EXPECT_EQ(log, (Rml::StringList{"body:bubble"}));
  doc->RemoveEventListener("click", nullptr);  // harmless
  context->UnloadDocument(doc);  // the elements' teardown does not touch the dead listener
}

TEST_F(EventTest, ListenerDestroyedByAnEarlierOneIsSkipped) {
  auto second = std::make_unique<Recorder>(log);
  // Destroys the next listener of the element that is being visited. "second" is declared first
  // because the lambda refers to it.
  Recorder first(log, [&](Rml::Event&) { second.reset(); });
  target->AddEventListener("click", &first);
  target->AddEventListener("click", second.get());
  target->DispatchEvent("click", {});
  EXPECT_EQ(log, (Rml::StringList{"target:target"}));
}

TEST_F(EventTest, ElementDestructionDetachesLiveListeners) {
  Recorder r(log);
  inner->AddEventListener("click", &r);
  target->AddEventListener("keydown", &r);
  // Destroys target and with it one registration. The one on inner itself lasts until the document
  // is unloaded, which makes two. The fixture's pointers to these elements must not be used after
  // that.
  inner->SetInnerRML("");
  EXPECT_EQ(r.detached, 1);
  context->UnloadDocument(doc);
  EXPECT_EQ(r.detached, 2);
}

}  // namespace
}  // namespace rmltest
