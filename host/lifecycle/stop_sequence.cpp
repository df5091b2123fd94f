// The ordered steps of `DLLStop`: each subsystem attaches its work to its step.
#include "host/lifecycle/stop_sequence.h"

namespace vexlor::host {
namespace {

struct StepText {
  std::string_view line;
  bool onlyWithWork;  // steps the module logs only when something is there to stop
};

// The entries are indexed by StopStep, so they must stay in enum order with exactly Count entries.
// The CloseSimConnect entry has no line and only runs its work when some is attached.
constexpr std::array<StepText, static_cast<std::size_t>(StopStep::Count)> kSteps{{
    {"=== DLLStop called ...", false},
    {"=== Getting Lua plug-ins to close ...", true},
    {"=== Closing external processes we started ...", false},
    {"=== About to kill any Lua plug-ins still running ...", false},
    {"=== About to kill my timers ...", false},
    {"=== Restoring window procs ...", false},
    {"=== Unloading libraries ...", false},
    {"=== stopping other threads ...", false},
    {"=== Releasing joystick devices ...", false},
    {"=== Freeing macro memory", false},
    {"=== Removing any offset overrides", false},
    {"=== Closing all Lanvex threads", true},
    {"=== Clearing any displays left", false},
    {"", true},
    {"=== Freeing button memory ...", false},
    {"=== Deleting wxstationlist.bin file ...", false},
    {"=== Closing my Windows ...", false},
    {"=== Freeing FS libraries ...", false},
    {"=== Closing devices ...", false},
    {"=== Closing the Log ... Bye Bye! ...", false},
}};

}  // namespace

// `step` must be below StopStep::Count, because the index is not checked.
std::string_view StopSequence::line(StopStep step) { return kSteps[static_cast<std::size_t>(step)].line; }

void StopSequence::add(StopStep step, Action action) {
  actions_[static_cast<std::size_t>(step)].push_back(std::move(action));
}

bool StopSequence::run(platform::LogSink& log) {
  if (ran_) return false;
  // ran_ is set before any action runs, so an action that calls run again gets false and the
  // sequence does not run twice.
  ran_ = true;
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    const auto& work = actions_[i];
    // A step marked onlyWithWork that has no actions is skipped whole, so its line does not appear
    // in the log.
    if (kSteps[i].onlyWithWork && work.empty()) continue;
    if (!kSteps[i].line.empty()) log.line(kSteps[i].line);
    for (const auto& action : work) action();
  }
  return true;
}

}  // namespace vexlor::host
