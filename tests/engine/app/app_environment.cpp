#include "app_fixture.h"

// The application the in-process tests share; the life-cycle tests start
// their own processes and do not need it.
static ::testing::Environment* const app_environment = ::testing::AddGlobalTestEnvironment(new apptest::AppEnvironment);
