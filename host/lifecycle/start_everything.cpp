// When to start everything: the start-soon test, the settle conditions and the AI request delay.
#include "host/lifecycle/start_everything.h"

#include <cstdio>

#include "ipc/offset_area.h"

namespace vexlor::host {
namespace {

// Each %c is Y or N for one term, in the order the start-soon test combines them.
constexpr const char* kWhySoonFormat =
    "## WHYSTART: SOON: (0366=%c || (0264=%c && 3365=%c)) && (3D00=%c || (0580=%c && 0264=%c))";
constexpr const char* kWhyNotYetFormat = "## WHYSTART: NOTYET: (time=%c && 3365=%c && seeStart=%c && startime=%c)";

constexpr std::uint32_t kReadyWordOffset = 0x3364;
constexpr std::uint32_t kMenuDialogOffset = 0x3365;
constexpr std::uint32_t kSimStateOffset = 0x0264;
constexpr std::uint32_t kAircraftTitleOffset = 0x3D00;
constexpr std::uint32_t kValue0580Offset = 0x0580;
constexpr std::uint32_t kStartMarkOffset = 0x11D4;
constexpr std::uint16_t kStartMarkReady = 0xFADE;

char yn(bool value) { return value ? 'Y' : 'N'; }

}  // namespace

StartEverything::StartEverything(platform::LogSink& log, bool trafficInhibited)
    : log_(log), trafficInhibited_(trafficInhibited) {}

void StartEverything::logLine(const std::string& text) {
  log_.line(text);
}

// Works in two phases while pending_ is set: it first waits for the start-soon test, then for the
// settle conditions. Once the start has been made, it only issues the AI requests, once,
// kAiRequestDelayMs after the start, and never when traffic is inhibited.
StartActions StartEverything::onSecond(const StartInputs& in) {
  StartActions actions;
  if (!pending_) {
    if (!aiDone_ && !trafficInhibited_ && in.nowMs - startMs_ >= kAiRequestDelayMs) {
      aiDone_ = true;
      actions.aiRequests = true;
    }
    return actions;
  }

  char line[160];
  if (startSoonMs_ == 0) {
    const bool have0264 = in.value0264 != 0;
    const bool ready3365 = in.byte3365 == 0;
    const bool haveTitle = in.titleFirstByte != 0;
    const bool have0580 = in.value0580 != 0;
    const bool none0264 = in.value0264 == 0;
    // For example, with 0366 not received, 0264 nonzero, 3365 zero and a title present, the test
    // passes.
    const bool soon = (in.received0366 || (have0264 && ready3365)) && (haveTitle || (have0580 && none0264));
    if (in.logWhy) {
      std::snprintf(line, sizeof line, kWhySoonFormat, yn(in.received0366), yn(have0264), yn(ready3365),
                    yn(haveTitle), yn(have0580), yn(none0264));
      logLine(line);
    }
    // The clock's zero would read as "not set": a start-soon time is never 0.
    if (soon) startSoonMs_ = in.nowMs != 0 ? in.nowMs : 1;
    return actions;
  }

  const bool settled = in.nowMs - startSoonMs_ >= kSettleMs;
  const bool ready = in.byte3365 == 0;
  // With no state change recorded, the state counts as quiet.
  const bool quiet = in.lastStateChangeMs == 0 || in.nowMs - in.lastStateChangeMs > kStateChangeQuietMs;
  if (in.loadComplete && settled && ready && quiet) {
    pending_ = false;
    // The start time is kept so the AI request delay counts from the start.
    startMs_ = in.nowMs;
    actions.startNow = true;
    return actions;
  }
  if (in.logWhy) {
    std::snprintf(line, sizeof line, kWhyNotYetFormat, yn(settled), yn(ready), yn(in.loadComplete), yn(quiet));
    // A NOTYET line identical to the previous one is not logged again, so a steady wait leaves one
    // line.
    if (lastNotYet_ != line) {
      lastNotYet_ = line;
      logLine(line);
    }
  }
  return actions;
}

// Each offset is read with the size of its StartInputs field.
StartInputs startInputsFromArea(const ipc::OffsetArea& area, std::uint64_t nowMs, bool received0366,
                                bool loadComplete, std::uint64_t lastStateChangeMs, bool logWhy) {
  StartInputs in;
  in.nowMs = nowMs;
  in.received0366 = received0366;
  area.loadRead(kSimStateOffset, &in.value0264, sizeof in.value0264);
  area.loadRead(kMenuDialogOffset, &in.byte3365, sizeof in.byte3365);
  area.loadRead(kAircraftTitleOffset, &in.titleFirstByte, sizeof in.titleFirstByte);
  area.loadRead(kValue0580Offset, &in.value0580, sizeof in.value0580);
  in.loadComplete = loadComplete;
  in.lastStateChangeMs = lastStateChangeMs;
  in.logWhy = logWhy;
  return in;
}

void runStartSequence(ipc::OffsetArea& area, const StartSequenceSteps& steps, platform::LogSink& log) {
  log.line(kStartingEverything);
  std::uint16_t readyWord = 0;
  area.loadRead(kReadyWordOffset, &readyWord, sizeof readyWord);
  const std::uint8_t cleared = 0;
  // Only the first byte of the ready word is cleared. The mark is taken from the whole word as it
  // was before, so it is set only when the full word was 0.
  area.storeRead(kReadyWordOffset, &cleared, 1);
  const std::uint16_t mark = readyWord == 0 ? kStartMarkReady : 0;
  area.storeRead(kStartMarkOffset, &mark, sizeof mark);
  // Each step is optional and runs in this order.
  if (steps.startNetworkServer) steps.startNetworkServer();
  if (steps.startGpsOutputs) steps.startGpsOutputs();
  if (steps.loadLibraries) steps.loadLibraries();
  if (steps.startIpcReadyLua) steps.startIpcReadyLua();
  // A missing registerMouseRect step counts the same as a failed registration and logs the no-PDK
  // line.
  const bool pdk = steps.registerMouseRect && steps.registerMouseRect();
  if (!pdk) log.line(kNoPdkPointer);
}

}  // namespace vexlor::host
