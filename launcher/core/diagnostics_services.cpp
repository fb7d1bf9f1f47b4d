/*
 * Adapts the crash reporter and the log writer to the core's service interfaces. The two classes
 * translate the core's calls and options into those of the diagnostics code and hold no state of
 * their own; addDiagnosticsServices registers one static instance of each.
 */
#include "launcher/core/diagnostics_services.h"

#include "launcher/core/display_service.h"
#include "launcher/core/settings_writer.h"
#include "launcher/diagnostics/crash_reporter.h"
#include "launcher/diagnostics/log_writer.h"

namespace ivn {
namespace {

class DiagnosticsCrashReporting : public CrashReporting {
 public:
  void init(const CrashReporterConfig& config) override {
    CrashReporterOptions options;
    options.app = config.app;
    options.release = config.release;
    options.installed = config.installed;
    options.hangMs = config.hangMs;
    options.dataRoot = launcherDataRoot();
    // The display is asked when the reporter calls, not now, so one bound after init is still
    // seen.
    options.displayCreated = [] { return display().created(); };
    options.gpuDeviceName = [] { return display().deviceName(); };
    initCrashReporter(options);
  }
  void frameTick() override { crashFrameTick(); }
  void suspendHangWatch() override { crashSuspendHangWatch(); }
  void close() override { closeCrashReporter(); }
};

class DiagnosticsLogWriter : public LogWriter {
 public:
  void start(const char* syncVariable) override { log_writer::Start(log_writer::Options{syncVariable}); }
  bool flush(int maxMs) override { return log_writer::Flush(maxMs); }
};

}  // namespace

void addDiagnosticsServices(Services& services) {
  // Static, because the registry holds plain pointers to them.
  static DiagnosticsCrashReporting crash;
  static DiagnosticsLogWriter logWriter;
  services.crash = &crash;
  services.logWriter = &logWriter;
}

}  // namespace ivn
