// The reports held on this machine until they are sent: in <db>/sentry/reports,
// one "<event id>.json" (the event) and, when the report has one, its log
// tail in "<event id>.tail". The JSON file is written last, so a report is
// whole once it is listed. "<event id>.sending" marks a report being sent:
// empty while the upload waits for its answer, "answered" once the service
// took it (or refused it for good) and the report is about to go.
#pragma once
#include <string>
#include <vector>

namespace ivn {

struct HeldReport {
  std::string id;
  std::string event;
  std::string tail;
};

// The whole file when it exists and holds at most max bytes.
bool readBoundedFile(const std::string& path, size_t max, std::string& out);

bool storeReport(const std::string& folder, const HeldReport& report);
// Event ids of the held reports, oldest first. Files that are not part of a
// whole report are removed and named in dropped.
std::vector<std::string> listReports(const std::string& folder, std::vector<std::string>* dropped);
// False (and the report removed) when it is damaged.
bool loadReport(const std::string& folder, const std::string& id, HeldReport& out);
void removeReport(const std::string& folder, const std::string& id);
// Keeps the newest max reports; returns how many were removed.
int capReports(const std::string& folder, size_t max);

// Marks the report as being sent; false when another upload already has it.
bool claimReport(const std::string& folder, const std::string& id);
void markReportAnswered(const std::string& folder, const std::string& id);
void releaseReport(const std::string& folder, const std::string& id);  // the mark goes, the report stays
// At start, before any upload: reports whose mark says they were answered
// are removed (their ids returned); a mark without an answer goes, and its
// report is sent again.
std::vector<std::string> settleClaims(const std::string& folder);

}  // namespace ivn
