// The physics manager: what a run without physics leaves alone, create and
// delete, the worker count and solver switches, the step rate, the group
// masks, the built-in materials, the steps and the start-up failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/base/env.h"
#include "engine/misc/cpu.h"
#include "engine/physics/physics_callbacks.h"
#include "engine/physics/physics_backend.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/log_capture.h"

using namespace OV;
using namespace phys_test;

namespace {

// _Exit skips exit handlers and static destructors, so the child's status is the check's result
// and nothing that runs at exit can change it.
void ExitChecked(bool ok) { std::_Exit(ok ? 0 : 1); }

}  // namespace

// --- Never created ---

// In a fresh process: nothing of physics exists until create, and del is harmless.
TEST(PhysicsNeverCreated, NoWorldNoThreadsAndDelIsHarmless) {
  // The threadsafe style starts the test binary again for the child. This matters here because the
  // worker pool outlives a delete, so a process that had already run other physics tests would
  // still have its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = !Physics.created() && ThreadsNamed("OV.PhysX #") == 0 && Physx.allocations.load() == 0;
        PhysHit hit;
        ok = ok && !PhysicsClass::ray(Vec(0, 0, 0), Vec(0, 10, 0), &hit, 0xFFFFFFFF);
        Physics.stepPending();
        Physics.setStepRate(30);
        ok = ok && Physics.step_time == 0;
        Physics.del();
        ok = ok && !Physics.created() && ThreadsNamed("OV.PhysX #") == 0 && Physx.allocations.load() == 0;
        ExitChecked(ok);
      },
      testing::ExitedWithCode(0), "");
}

// del from an exit handler, after the process began to end: the lock and pool are still there.
TEST(PhysicsNeverCreated, DelFromAnExitHandlerCompletes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Physics.create(true);
        std::atexit([] {
          // The handler is registered after create, and handlers run in reverse order, so this one
          // runs before the handlers and static destructors registered up to then.
          Physics.del();
          // Code 3 tells a delete that left something behind from the normal exit with 0.
          if (Physx.allocations.load() != 0 || Physics.created()) std::_Exit(3);
          // The text proves that the handler ran to its end; the exit code alone would be 0 even
          // if it had never been called.
          std::fputs("del at exit done\n", stderr);
        });
        std::exit(0);
      },
      testing::ExitedWithCode(0), "del at exit done");
}

// --- Create and delete ---

TEST(PhysicsLife, CreateAndDeleteLeaveNoAllocations) {
  for (int round = 0; round < 2; round++) {
    {
      Scene scene;
      ASSERT_TRUE(Physics.created());
      EXPECT_GT(Physx.allocations.load(), 0);
      EXPECT_TRUE(SomeThreadNamed("OV.PhysX #"));
      EXPECT_EQ(Physics.contact_offset, 0.005f);
      EXPECT_EQ(Physics.gravity, Vec(0, -9.8f, 0));
      EXPECT_EQ(Physx.ignore_bits.elms(), 131072);
      scene.box(Vec(1, 1, 1), At(Vec(0, 0, 0)));
      scene.box(Vec(1, 1, 1), At(Vec(0, 5, 0)), 1);
    }
    EXPECT_FALSE(Physics.created());
    EXPECT_EQ(Physx.allocations.load(), 0) << round;
    EXPECT_EQ(Physics.gravity, Vec(0, 0, 0));
    EXPECT_EQ(Physx.ignore_bits.elms(), 0);
    // The pool stays for the process.
    EXPECT_TRUE(SomeThreadNamed("OV.PhysX #"));
  }
}

TEST(PhysicsLife, ASecondCreateChangesNothing) {
  Scene scene(true);
  phys_backend::World* world = scene.world();
  // The rate is moved off its default of 60 first; a second create that set things up again would
  // put it back.
  Physics.setStepRate(30);
  // The opposite friction flag is passed on purpose, so taking it over would show in zero_friction
  // below.
  Physics.create(false);
  EXPECT_EQ(scene.world(), world);
  EXPECT_TRUE(Physics.zero_friction);
  EXPECT_EQ(Physics.rate, 30);
}

TEST(PhysicsLife, WorkerCountFollowsTheSetting) {
  // Values below 1 are raised to 1. With the variable unset the count is one less than the
  // processor's threads, but at least 1.
  struct Case {
    const char* value;
    int workers;
  } cases[] = {{"0", 1}, {"1", 1}, {"-4", 1}, {"2", 2}, {nullptr, std::max(CPU.threads - 1, 1)}};
  for (const Case& c : cases) {
    ScopedEnv env("OV_PHYSX_THREADS", c.value);
    EXPECT_EQ(PhysxWorkerCount(), c.workers) << (c.value ? c.value : "unset");
    Scene scene;
    // The setting itself is not capped, the pool is: asking for 2 on a machine with one thread
    // reports 2 above and starts 1 worker.
    EXPECT_EQ(CpuDispatcher.getWorkerCount(), std::min(c.workers, CPU.threads));
  }
}

TEST(PhysicsLife, SolverChoiceIsRecordedAndKeptWhenUnset) {
  ovtest::LogCapture log;
  // The order of the rows matters. An unset variable keeps the choice of the row before it, even
  // though physics was deleted in between: "1" then unset stays true, "0" then unset stays false.
  struct Case {
    const char* value;
    bool tgs;
  } cases[] = {{"1", true}, {nullptr, true}, {"0", false}, {nullptr, false}, {"7", true}};
  for (const Case& c : cases) {
    ScopedEnv env("OV_PHYSX_TGS", c.value);
    Scene scene;
    EXPECT_EQ(Physx.desc.tgs, c.tgs) << (c.value ? c.value : "unset");
  }
  // The capture was opened before the first scene, so it holds what was logged while physics was
  // created. Choosing TGS is recorded in the description, but the solver that runs stays the same.
  EXPECT_NE(log.text().find("OV_PHYSX solver=TGS requested; the backend runs its sequential-impulse solver"),
            std::string::npos);
}

// --- Rate, masks, materials ---

TEST(PhysicsTables, StepRate) {
  Scene scene;
  EXPECT_FLOAT_EQ(Physics.step_time, 1.0f / 60);
  Physics.setStepRate(30);
  EXPECT_EQ(Physics.requested_rate, 30);
  EXPECT_FLOAT_EQ(Physics.step_time, 1.0f / 30);
  // A negative rate is stored as a request of 0, and with no display rate to ask, the rate falls
  // back to 60.
  Physics.setStepRate(-1);
  EXPECT_EQ(Physics.requested_rate, 0);
  EXPECT_EQ(Physics.rate, 60);
  EXPECT_FLOAT_EQ(Physics.step_time, 1.0f / 60);
  Physics.display_rate = [] { return 75; };
  // A request of 0 now takes the rate from the display function, 75, in place of the fallback.
  Physics.setStepRate(0);
  EXPECT_EQ(Physics.rate, 75);
  // The function is taken out again so that no later test gets its step rate from it.
  Physics.display_rate = nullptr;
}

TEST(PhysicsTables, GroupMasks) {
  Scene scene;
  // Groups 0 to 31 each own one bit of the mask. A number outside that range gets the mask 0,
  // which collides with nothing, rather than an invalid shift.
  struct Case {
    int group;
    uint32_t mask;
  } cases[] = {{0, 0xFFFFFFFF}, {31, 0xFFFFFFFF}, {32, 0}, {-1, 0}, {1 << 30, 0}};
  for (const Case& c : cases) EXPECT_EQ(Physics.groupMask(c.group), c.mask) << c.group;
  // One call clears both directions: group 3 loses bit 5 and its mask becomes 0xFFFFFFDF, group 5
  // loses bit 3 and becomes 0xFFFFFFF7.
  Physics.setCollide(3, 5, false);
  EXPECT_EQ(Physics.groupMask(3), ~(1u << 5));
  EXPECT_EQ(Physics.groupMask(5), ~(1u << 3));
}

TEST(PhysicsTables, BuiltInMaterials) {
  struct Case {
    bool zero_friction;
    float no_bounce_friction;
  } cases[] = {{true, 0}, {false, 2.5f}};
  for (const Case& c : cases) {
    Scene scene(c.zero_friction);
    const PhysMtrl& n = Physics.no_bounce_material;
    EXPECT_EQ(n.friction_static, c.no_bounce_friction);
    EXPECT_EQ(n.friction_dynamic, c.no_bounce_friction);
    EXPECT_EQ(n.bounciness, 0);
    ASSERT_NE(n.material, nullptr);
    EXPECT_EQ(n.material->restitution_combine, PHYS_COMBINE_MULTIPLY);
    // With zero friction the mode is multiply, so 0 times the other side's friction stays 0;
    // averaging would let half of the other side's friction through. The 2.5 of the other setting
    // is averaged.
    EXPECT_EQ(n.material->friction_combine, c.zero_friction ? PHYS_COMBINE_MULTIPLY : PHYS_COMBINE_AVERAGE);
    const PhysMtrl& d = Physics.default_material;
    EXPECT_FLOAT_EQ(d.bounciness, 0.3f);
    EXPECT_FLOAT_EQ(d.friction_static, 1.2f);
    EXPECT_FLOAT_EQ(d.friction_dynamic, 1.0f);
    const PhysMtrl& h = Physics.high_friction_material;
    EXPECT_EQ(h.friction_static, 12);
    // Maximum outranks the other modes, so 12 holds against any lower friction: with the default
    // material's 1.2 the result is 12.
    EXPECT_EQ(h.material->friction_combine, PHYS_COMBINE_MAX);
  }
}

// --- Steps ---

TEST(PhysicsSteps, NothingQueuedTakesNoLock) {
  Scene scene;
  EXPECT_TRUE(ReturnsWhileWriteLocked([] { Physics.stepPending(); }));
}

TEST(PhysicsSteps, QueuedStepsRunOneAtATimeAndFinish) {
  Scene scene;
  PhysActor* box = scene.box(Vec(0.5f, 0.5f, 0.5f), At(Vec(0, 10, 0)), 1);
  // The counter is static so the callback can reach it without a capture. It is set to 0 below
  // because a static keeps its value if the test is repeated in one process.
  static int steps;
  steps = 0;
  const int finished = Physics.steps_finished;
  Physics.setStepCallback([] { steps++; });
  // This starts one step at once and queues 5 more, so six steps run in total.
  Physics.startSimulation(1.0f / 60, 5);
  EXPECT_EQ(Physics.steps_pending.load(), 5);
  for (int i = 0; i < 3; i++) {
    CpuDispatcher.fetchResults();  // the step in flight is done, so one more starts
    Physics.stepPending();
  }
  // Three passes of the loop each finished a step and started a queued one: 5 - 3 = 2 still wait,
  // three callbacks have run and a fourth step is in flight.
  EXPECT_EQ(Physics.steps_pending.load(), 2);
  EXPECT_EQ(steps, 3);
  // This completes the step in flight and the two still queued, which brings the callbacks from 3
  // to 6.
  Physics.finishSteps();
  EXPECT_EQ(steps, 6);  // one per completed step
  EXPECT_EQ(Physics.steps_pending.load(), 0);
  EXPECT_FALSE(Physics.simulation_started);
  EXPECT_TRUE(Physics.last_update_stepped);
  // The count rises once for the whole batch, not once for each of its six steps.
  EXPECT_EQ(Physics.steps_finished, finished + 1);
  // Six sixtieths of free fall: y = 10 - g t^2 / 2, about 0.049 down (the integrator is one step behind).
  const float y = phys_backend::Pose(box).pos.y;
  EXPECT_LT(y, 10.0f);
  EXPECT_GT(y, 9.9f);
  Physics.setStepCallback(nullptr);
}

// --- Start-up failures and error reports (in child processes) ---

TEST(PhysicsDeath, InvalidSceneDescriptionCannotInitialize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A hint of 3 breaks one of the description's rules, while 4 is accepted. The child runs this
  // test from its top, so the hook is set there too.
  PhysxSceneDescHook = [](phys_backend::SceneDesc& d) { d.rebuild_rate_hint = 3; };
  EXPECT_EXIT(Physics.create(true), testing::ExitedWithCode(255), "Can't initialize physics\\.");
  // The hook is also set in the parent process, where it would make the next scene fail to start.
  PhysxSceneDescHook = nullptr;
}

TEST(PhysicsDeath, ErrorReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    ScopedEnv verify("OV_VERIFY_PHYSX", "1");
    EXPECT_EXIT(ErrorCallback.reportError(2, "a warning", __FILE__, __LINE__), testing::ExitedWithCode(255),
                "PhysX validation\\(2\\): a warning");
    EXPECT_EXIT(ErrorCallback.reportError(64, "gone", __FILE__, __LINE__), testing::ExitedWithCode(255),
                "PhysX validation\\(64\\): gone");
    // Code 1 is dropped even with verification on. The call runs in the test process itself, so an
    // exit here would end the whole run.
    ErrorCallback.reportError(1, "debug info is dropped", __FILE__, __LINE__);
  }
  ScopedEnv verify("OV_VERIFY_PHYSX", nullptr);
  // Without verification these codes are ignored, again checked in the test process; code 64 ends
  // the process with or without it.
  for (int code : {1, 2, 4, 8, 16, 128}) ErrorCallback.reportError(code, "dropped", __FILE__, __LINE__);
  EXPECT_EXIT(ErrorCallback.reportError(64, "gone", __FILE__, __LINE__), testing::ExitedWithCode(255),
              "Physx\\(64\\): gone");
}

TEST(PhysicsDeath, BackendChecksUseTheirCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv verify("OV_VERIFY_PHYSX", "1");
  const float inf = std::numeric_limits<float>::infinity();
  // The codes tell the causes apart: 4 for a bad value, 16 for a failed allocation, 8 for a
  // missing scene.
  EXPECT_EXIT(
      {
        Scene scene;
        scene.box(Vec(1, 1, 1), At(Vec(inf, 0, 0)));
      },
      testing::ExitedWithCode(255), "PhysX validation\\(4\\): the pose is not finite");
  EXPECT_EXIT(
      {
        Scene scene;
        scene.box(Vec(1, -1, 1), At(Vec(0, 0, 0)));
      },
      testing::ExitedWithCode(255), "PhysX validation\\(4\\): a box size or mass is negative");
  // The failure is armed after the scene exists, so it strikes the box's allocation and not one
  // made during start-up.
  EXPECT_EXIT(
      {
        Scene scene;
        phys_backend::FailNextAllocation();
        scene.box(Vec(1, 1, 1), At(Vec(0, 0, 0)));
      },
      testing::ExitedWithCode(255), "PhysX validation\\(16\\): allocation of [0-9]+ bytes failed");
  EXPECT_EXIT(phys_backend::AddBox(nullptr, Vec(1, 1, 1), At(Vec(0, 0, 0)), 0, PhysFilterData(), 1),
              testing::ExitedWithCode(255), "PhysX validation\\(8\\): there is no physics scene");
}

TEST(PhysicsDeath, WithoutVerificationBadValuesAreRefusedAndAllocationFailureAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv verify("OV_VERIFY_PHYSX", nullptr);
  {
    Scene scene;
    // The same bad values that end the process under verification now give a null actor, and the
    // count below shows that neither was left in the world.
    EXPECT_EQ(scene.box(Vec(1, 1, 1), At(Vec(NAN, 0, 0))), nullptr);
    EXPECT_EQ(scene.box(Vec(-1, 1, 1), At(Vec(0, 0, 0))), nullptr);
    EXPECT_EQ(phys_backend::Actors(scene.world()), 0);
  }
  EXPECT_EQ(phys_backend::AddBox(nullptr, Vec(1, 1, 1), At(Vec(0, 0, 0)), 0, PhysFilterData(), 1), nullptr);
  // Running out of memory is not ignored like the bad values above: it is reported with code 64
  // here, against 16 under verification, and still ends the process.
  EXPECT_EXIT(
      {
        Scene scene;
        phys_backend::FailNextAllocation();
        scene.box(Vec(1, 1, 1), At(Vec(0, 0, 0)));
      },
      testing::ExitedWithCode(255), "Physx\\(64\\): allocation of [0-9]+ bytes failed");
}

// --- The scene description's rules ---

TEST(PhysicsSceneDesc, EachRuleRefusesItsBreak) {
  using D = phys_backend::SceneDesc;
  // It is static so that the edits can name it without a capture; a lambda with a capture would
  // not convert to the plain function pointer in the table.
  static int dummy;
  // Rows come in pairs where a rule has a limit, such as 256 regions accepted and 257 refused.
  // Minimum above maximum is refused for 5 and 4, yet the pair 1e37 and -1e37 is accepted as the
  // empty bounds.
  struct Case {
    const char* rule;
    void (*edit)(D&);
    bool valid;
  } cases[] = {
      {"defaults", [](D&) {}, true},
      {"filter data without size", [](D& d) { d.filter_data = &dummy; }, false},
      {"filter data and size", [](D& d) { d.filter_data = &dummy, d.filter_data_size = 4; }, true},
      {"257 regions", [](D& d) { d.regions = 257; }, false},
      {"256 regions", [](D& d) { d.regions = 256; }, true},
      {"no dispatcher", [](D& d) { d.dispatcher = false; }, false},
      {"no report buffer", [](D& d) { d.contact_report_buffer = 0; }, false},
      {"negative bounce threshold", [](D& d) { d.bounce_threshold = -1; }, false},
      {"negative slop", [](D& d) { d.solver_offset_slop = -0.1f; }, false},
      {"zero CCD threshold", [](D& d) { d.ccd_threshold = 0; }, false},
      {"zero wake counter", [](D& d) { d.wake_counter = 0; }, false},
      {"no static structure", [](D& d) { d.static_structure = 2; }, false},
      {"dynamic AABB tree", [](D& d) { d.static_structure = 1; }, true},
      {"rebuild rate hint 3", [](D& d) { d.rebuild_rate_hint = 3; }, false},
      {"rebuild rate hint 4", [](D& d) { d.rebuild_rate_hint = 4; }, true},
      {"contact blocks over the maximum", [](D& d) { d.contact_blocks = d.max_contact_blocks + 1; }, false},
      {"adaptive force and stabilisation", [](D& d) { d.adaptive_force = d.stabilization = true; }, false},
      {"non-finite bounds", [](D& d) { d.bounds_max.x = INFINITY; }, false},
      {"unordered bounds", [](D& d) { d.bounds_min.y = 5, d.bounds_max.y = 4; }, false},
      {"the empty bounds", [](D& d) { d.bounds_min = Vec(1e37f), d.bounds_max = Vec(-1e37f); }, true},
  };
  for (const Case& c : cases) {
    D d;
    // A description without a dispatcher is refused, so it is set before the edit; otherwise every
    // row would be invalid for that reason. The "no dispatcher" row turns it off again.
    d.dispatcher = true;
    c.edit(d);
    EXPECT_EQ(phys_backend::SceneDescValid(d), c.valid) << c.rule;
  }
}
