#include "run/planner.h"

#include <algorithm>
#include <ctime>

#include "disk/fileio.h"
#include "report/config.h"
#include "report/configlint.h"
#include "report/json.h"
#include "run/keptweeks.h"
#include "run/messages.h"

namespace clanrank {

bool templatesread(const std::string& path, Status read, Findings& f) {
  if (read.kind == Status::missing) f.fail("configuration", syserror(msg::kNoConfig, read.errnum));
  if (read.kind == Status::error)
    f.fail("configuration", syserror(msg::readconfig(path), read.errnum));
  return bool(read);
}

std::size_t addeffect(Plan* plan, std::string subject, Role role, decltype(Effect::what) what,
                      std::vector<Need> needs) {
  plan->effects.push_back(Effect{std::move(subject), role, std::move(what), std::move(needs)});
  return plan->effects.size() - 1;
}

std::size_t addwrite(Plan* plan, std::string subject, Role role, const std::string& path,
                     mode_t mode, Content content, const std::string& line) {
  const Failure stop{true, line, ""};
  return addeffect(plan, std::move(subject), role,
                   Write{path, mode, std::move(content), stop, stop, false});
}

void addreportpair(Plan* plan, Role role, const std::string& base, const ReportText& text) {
  for (const auto& [ending, bytes] : {std::pair{".gfx", &text.gfx}, {".txt", &text.txt}}) {
    const std::string file = base + ending;
    addwrite(plan, "report", role, file, kReportMode, Content::text(*bytes),
             msg::writereport(file));
  }
}

std::size_t Planner::add(std::string subject, Role role, decltype(Effect::what) what,
                         std::vector<Need> needs) {
  return addeffect(&plan, std::move(subject), role, std::move(what), std::move(needs));
}

std::size_t Planner::read(std::string subject, Role role, const std::string& path, Use use) {
  return add(std::move(subject), role, Read{path, use});
}

std::size_t Planner::note(std::string subject, std::string text, std::vector<Need> needs) {
  return add(std::move(subject), Role::note, Note{std::move(text)}, std::move(needs));
}

std::size_t Planner::write(std::string subject, Role role, const std::string& path, mode_t mode,
                           Content content, const std::string& line) {
  return addwrite(&plan, std::move(subject), role, path, mode, std::move(content), line);
}

bool Planner::templatesstep(std::vector<std::string>* mistakes) {
  std::string text;
  ConfigKeys found{};
  if (!templatesread(paths.config, readtemplates(paths.config, &rs.templates, &found, &text), f))
    return false;
  f.note("configuration", msg::configread(paths.config, found));
  for (const ConfigFinding& finding : lintconfig(text)) {
    f.note("configuration", msg::configfinding(finding));
    if (mistakes) mistakes->push_back(msg::configmistake(paths.config, finding));
  }
  return true;
}

bool Planner::keptweeksstep(std::vector<std::string>* whole, const std::string* only) {
  whole->clear();
  read("kept weeks", Role::weeksdir, paths.weeksdir, Use::directory);
  if (!weigh()) return false;
  weeksentries = listentries(paths.weeksdir);
  for (const std::string& name : weeksentries)
    read("kept week", Role::keptweek, paths.weeksdir + "/" + name, Use::file);
  if (!weigh()) return false;
  for (const std::string& name : keptweeknames(weeksentries)) {
    if (only && name != *only) continue;
    KeptWeek week;
    if (readkeptweek(paths.weeksdir + "/" + name, &week) == 0) whole->push_back(name);
  }
  return true;
}

namespace {

// The document, with every kept week read as it is written.
Content jsoncontent(JsonDocument doc, std::string weeksdir, std::vector<std::string> kept,
                    std::string keeping) {
  return Content::streamed([doc = std::move(doc), weeksdir = std::move(weeksdir),
                            kept = std::move(kept),
                            keeping = std::move(keeping)](const Content::Put& put) {
    std::vector<std::string> names = kept;
    if (!keeping.empty() && std::find(names.begin(), names.end(), keeping) == names.end()) {
      KeptWeek week;
      if (readkeptweek(weeksdir + "/" + keeping, &week) == 0) names.push_back(keeping);
    }
    std::sort(names.rbegin(), names.rend());  // ISO dates sort as the days do
    std::vector<KeptWeek> weeks(names.size());
    JsonDocument whole = doc;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (readkeptweek(weeksdir + "/" + names[i], &weeks[i]) != 0) return false;
      whole.kept.push_back(WeekView{weeks[i].first, weeks[i].last, &weeks[i].table});
    }
    return put(rankingsjson(whole));
  });
}

}  // namespace

void Planner::json(WeekView current, std::vector<std::string> kept, const std::string& keeping) {
  JsonDocument doc;
  doc.generated = std::time(nullptr);
  doc.current = current;
  doc.rows = rs.options.rows();
  write("json", Role::json, *paths.json, kReportMode,
        jsoncontent(std::move(doc), paths.weeksdir, std::move(kept), keeping),
        msg::writejson(*paths.json));
}

}  // namespace clanrank
