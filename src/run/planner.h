// What the plans of a run and of --week share: adding effects, weighing
// them before their reads, the kept weeks in data/weeks/, and the writes
// of reports and of the JSON document. Internal to plan.cc and weekplan.cc.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/json.h"
#include "report/reports.h"
#include "run/plan.h"
#include "stats/weekhistory.h"

namespace clanrank {

// Report files get what a stream would give them: 0666 under the umask.
inline constexpr mode_t kReportMode = 0666;
inline constexpr mode_t kRecordMode = 0644;

// Adding effects to a plan; each returns the new effect's index.
std::size_t addeffect(Plan* plan, std::string subject, Role role, decltype(Effect::what) what,
                      std::vector<Need> needs = {});
// A write that stops the run when refused or failed, with `line`.
std::size_t addwrite(Plan* plan, std::string subject, Role role, const std::string& path,
                     mode_t mode, Content content, const std::string& line);
// A report's pair, "<base>.gfx" and "<base>.txt", each stopping the run
// when it cannot be written.
void addreportpair(Plan* plan, Role role, const std::string& base, const ReportText& text);

class Planner {
 public:
  Planner(const Paths& where, const PlanSetup& how, RunState* state, Findings& findings, Plan* out)
      : paths(where), setup(how), rs(*state), f(findings), plan(*out) {}

  std::size_t add(std::string subject, Role role, decltype(Effect::what) what,
                  std::vector<Need> needs = {});
  std::size_t read(std::string subject, Role role, const std::string& path, Use use);
  std::size_t note(std::string subject, std::string text, std::vector<Need> needs = {});
  // A write that stops the run when refused or failed, with `line`.
  std::size_t write(std::string subject, Role role, const std::string& path, mode_t mode,
                    Content content, const std::string& line);
  // The guard's verdict on every effect not weighed yet.
  bool weigh() { return !setup.weigh || setup.weigh(&plan); }

  // Step 1: the templates, from the configuration file; what it does not
  // say as its writer meant goes to `findings` and is kept in *mistakes.
  bool templatesstep(std::vector<std::string>* mistakes = nullptr);

  // The entries of data/weeks/, each weighed before any is read, and the
  // names of the whole kept weeks among them, newest first: all of them, or
  // those `wanted` says. Each one left out, damaged or holding another week
  // than its name says, is noted, or with `warn` a warning. False when the
  // guard refuses one.
  using Wanted = std::function<bool(const std::string& name)>;
  bool keptweeksstep(std::vector<std::string>* whole, const Wanted& wanted = {}, bool warn = false);

  // The JSON document: `current`, with the kept weeks keptweeksstep listed
  // and `keeping`, the week this run keeps, as the run ranked it. It is
  // made (and counted) now, from the kept weeks as they are; a document too
  // large to hold is made again from them when it is written. False when a
  // kept week cannot be read, the reason gone to the findings.
  bool json(WeekView current, std::optional<KeptWeek> keeping = std::nullopt);

  std::vector<std::string> weeksentries;  // data/weeks/ as keptweeksstep listed it

  const Paths& paths;
  const PlanSetup& setup;
  RunState& rs;
  Findings& f;
  Plan& plan;
};

}  // namespace clanrank
