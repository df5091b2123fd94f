// The session's once-per-second supervision and its per-frame work.
#include <cmath>
#include <cstdio>

#include "sim/session/session.h"
#include "sim/session/area_offsets.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim {
namespace {

constexpr const char* kOneSecLine = "'ONESEC' Event";
constexpr const char* kMenuNoDialogMode =
    "### MENU: Error: failed to receive DLGMODE notification! Going ahead anyway ...";
constexpr const char* kWhyStartSoon =
    "## WHYSTART: SOON: (0366=%c || (0264=%c && 3365=%c)) && (3D00=%c || (0580=%c && 0264=%c))";
constexpr const char* kWhyStartNotYet = "## WHYSTART: NOTYET: (time=%c && 3365=%c && seeStart=%c && startime=%c)";
constexpr const char* kAircraftDefault = "User Aircraft ID not supplied -- trying default";
constexpr const char* kStallError = "#### ERROR: No SimConnect data seen for more than set stall time!";
constexpr const char* kRetrying = "**** Retrying SimConnect connection ... ****";
constexpr const char* kNoEvents = "**** No SimConnect events or states being received! Re-connecting now ... ****";
constexpr const char* kRestartTraffic = "**** Restarting traffic scanning due to non-reception ****";
constexpr const char* kFrameLine = "Frame event recvd";

// These limits are in milliseconds and are compared against differences of clock_.nowMs(). Only
// kPanelPollUs is in microseconds, for onFrame.
constexpr std::uint64_t kMenuWaitMs = 2000;
constexpr std::uint64_t kStartSettleMs = 5999;
constexpr std::uint64_t kRunChangeSettleMs = 1000;
constexpr std::uint64_t kFirstScansMs = 10000;
constexpr std::uint64_t kRepeatScansMs = 5000;
constexpr std::uint64_t kAircraftFallbackMs = 5000;
constexpr std::uint64_t kRetryAfterConnectedMs = 5000;
constexpr std::uint64_t kRetryNeverConnectedMs = 15000;
constexpr std::uint64_t kSilenceLongMs = 30000;
constexpr std::uint64_t kSilenceOpeningMs = 10000;
constexpr std::uint64_t kSilenceMs = 5000;
constexpr std::uint64_t kAfterSaveMs = 30000;
constexpr std::uint64_t kPanelPollUs = 10000;
// This is one arc minute. Nearest airports are requested again only after latitude or longitude
// moves by more than this.
constexpr double kAirportMoveDegrees = 1.0 / 60.0;


char yn(bool b) { return b ? 'Y' : 'N'; }

}  // namespace

// The menu fallback, the open retry and the two watchdogs run every second. They also run before
// the definitions are built and while main_ is closed.
void Session::onOneSecond() {
  const std::uint64_t now = clock_.nowMs();
  if (logOn(session_bits::kSimEvents)) log(kOneSecLine);
  // A menu action that waits more than 2 s for its dialog-mode notification runs anyway, so a lost
  // notification cannot hold it back.
  if (pendingMenu_ != 0 && now - menuRequestedMs_ > kMenuWaitMs) {
    log(kMenuNoDialogMode);
    runMenuAction();
  }

  // The steps that the simulator's own one-second event drove run once the events are
  // subscribed; reopening and the event watchdog also run while the connection is dead.
  if (built_ && main_ != kNoHandle) {
    if (startPending_) checkStartEverything(now);
    // The first traffic scans start 10 s after startEverything, unless traffic is inhibited. They
    // also seed lastScanMs_ and aiWatchMs_, so the repeat scans and the AI watchdog count from
    // this moment.
    if (started_ && !firstScansDone_ && !settings_.trafficInhibited && now - startMs_ >= kFirstScansMs) {
      firstScansDone_ = true;
      lastScanMs_ = now;
      aiWatchMs_ = now;
      traffic_.firstScans();
    }
    traffic_.bookkeeping();
    writes_.expireOverrides();
    // If no user-aircraft id arrives within 5 s of the request, the default user object is used,
    // data is requested, and writes are accepted from then on.
    if (aircraftPending_ && now - aircraftRequestedMs_ >= kAircraftFallbackMs) {
      log(kAircraftDefault);
      aircraftPending_ = false;
      userObject_ = kUserObject;
      requestData();
      writesAccepted_ = true;
    }
    // The stall countdown ticks only once writes are accepted. Running means that both the running
    // byte and the pause word are 0, so a paused or stopped simulation never counts down.
    if (!aircraftPending_ && writesAccepted_) {
      const bool running = read8(area::kRunningByte) == 0 && read16(area::kPauseWord) == 0;
      switch (stall_.tick(running, settings_.normalStallTime)) {
        case StallCountdown::Action::LogOnly: log(kStallError); break;
        case StallCountdown::Action::Reconnect: {
          // As the server window's reconnection message: the reconnection runs outside this tick.
          if (ui_) {
            // The posted task holds only a weak reference. If the session is gone, or the shared
            // pointer holds null, when the UI runs it, the reconnection does not happen.
            std::weak_ptr<Session*> weak = self_;
            (void)ui_->post([weak] {
              auto self = weak.lock();
              if (self && *self) (*self)->onStallReconnect();
            });
          } else {
            // Without a UI the reconnection runs inline. The method then returns at once, skipping
            // the repeat scans, the airport check, the retry and both watchdogs for this tick.
            onStallReconnect();
            return;
          }
          break;
        }
        case StallCountdown::Action::None: break;
      }
    }
    // Repeat scans follow every 5 s once the first scans have run.
    if (firstScansDone_ && now - lastScanMs_ >= kRepeatScansMs) {
      lastScanMs_ = now;
      traffic_.repeatScans();
    }
    checkNearestAirports();
  }
  checkOpenRetry(now);
  checkEventWatchdog(now);
  checkAiWatchdog(now);
}

// The check has two phases. The first waits for a simulation that looks ready and records
// startSoonMs_. On later ticks it needs more than 5999 ms since then, a running simulation, a
// completed load, and more than 1 s since the last run change, and then it calls
// host_.startEverything once.
void Session::checkStartEverything(std::uint64_t now) {
  if (startSoonMs_ == 0) {
    const bool onGround = onGroundRow_ != 0 && rows_.rows()[onGroundRow_].receiveCount > 0;
    const bool paused = read16(area::kPauseWord) != 0;
    const bool running = read8(area::kRunningByte) == 0;
    const bool title = read8(area::kTitle) != 0;
    const bool position = read32(area::kHeading) != 0;
    if (logOn(session_bits::kStartCountdown)) {
      logf(kWhyStartSoon, yn(onGround), yn(paused), yn(running), yn(title), yn(position), yn(!paused));
    }
    // Two parts must both hold. The first is that ground data has arrived, or the simulation is
    // paused while running. The second is that a title byte is set, or a heading is set while
    // unpaused.
    if ((onGround || (paused && running)) && (title || (position && !paused))) startSoonMs_ = now;
    return;
  }
  const bool timeOk = now - startSoonMs_ > kStartSettleMs;
  const bool running = read8(area::kRunningByte) == 0;
  const bool loaded = host_.loadComplete();
  const bool settled = now - runChangeMs_ > kRunChangeSettleMs;
  if (!(timeOk && running && loaded && settled)) {
    if (logOn(session_bits::kStartCountdown)) {
      char line[128];
      std::snprintf(line, sizeof line, kWhyStartNotYet, yn(timeOk), yn(running), yn(loaded), yn(settled));
      // Only a changed NOTYET line is logged, so a blocker that stays the same is logged once
      // rather than every second.
      if (lastNotYet_ != line) {
        lastNotYet_ = line;
        log(line);
      }
    }
    return;
  }
  // The sequence itself (the host's) writes the "Starting everything now" line.
  startPending_ = false;
  started_ = true;
  startMs_ = now;
  host_.startEverything();
}

void Session::checkNearestAirports() {
  // Worked values: a raw latitude of 10001750 × 2^32 gives 90.0. For longitude the full 2^64 range
  // spans 360 degrees, so a raw 2^62 gives 90.0.
  const double lat = static_cast<double>(read64(area::kLatitude)) * 90.0 / (10001750.0 * 4294967296.0);
  const double lon = static_cast<double>(read64(area::kLongitude)) * 360.0 / 18446744073709551616.0;
  // If both axes have moved by at most one arc minute since the last stored position, nothing is
  // requested or cleared.
  if (std::fabs(lat - lastLat_) <= kAirportMoveDegrees && std::fabs(lon - lastLon_) <= kAirportMoveDegrees) return;
  lastLat_ = lat;
  lastLon_ = lon;
  if (settings_.getNearestAirports) {
    (void)link_.requestFacilitiesList(main_, FacilityListType::AIRPORT, ids::kReqNearestAirports);
  } else {
    // With GetNearestAirports off, the nearest-airport block of the area is zeroed instead.
    clearBytes(area::kNearestAirports, area::kNearestAirportsSize);
  }
}

// The retry acts only while the open has failed and no main handle exists. After an earlier
// connection, once 5 s have passed since openFailedMs_, it reopens main, and then AI if it is
// wanted. If never connected, it calls tryOtherVersion after 15 s.
void Session::checkOpenRetry(std::uint64_t now) {
  if (!openFailed_ || main_ != kNoHandle) return;
  if (everConnected_) {
    if (now - openFailedMs_ < kRetryAfterConnectedMs) return;
    log(kRetrying);
    if (openMain(false) && aiWanted_) openAi();
  } else {
    if (now - openFailedMs_ < kRetryNeverConnectedMs) return;
    tryOtherVersion(false);
  }
}

void Session::checkEventWatchdog(std::uint64_t now) {
  // While waiting for SimStart nothing but the Open message was asked for: silence is expected.
  if (main_ == kNoHandle || (connected_ && !built_)) return;
  // The ready word's high byte is the running byte: a stopped simulation shows menu and dialog.
  const std::uint16_t ready = read16(area::kReadyWord);
  // A dialog or a pending menu suspends this watchdog entirely.
  if ((ready & area::kReadyDialogBit) != 0 || pendingMenu_ != 0) return;
  const bool menu = (ready & area::kReadyMenuBit) != 0;
  const bool justSaved = flightSavedSeen_ && now - flightSavedMs_ < kAfterSaveMs;
  // The silence limit is 30 s in a menu or within 30 s of a flight save. It is 10 s before the
  // first event since the open, and 5 s otherwise. If no event has been seen yet, timing counts
  // from openMs_.
  const std::uint64_t limit = (menu || justSaved) ? kSilenceLongMs : !eventSinceOpen_ ? kSilenceOpeningMs : kSilenceMs;
  const std::uint64_t since = lastEventMs_ != 0 ? lastEventMs_ : openMs_;
  if (now - since <= limit) return;
  reconnect(false, kNoEvents);
}

void Session::checkAiWatchdog(std::uint64_t now) {
  if (!firstScansDone_ || !settings_.provideAiData || settings_.trafficInhibited || main_ == kNoHandle) return;
  const bool justSaved = flightSavedSeen_ && now - flightSavedMs_ < kAfterSaveMs;
  // With SimConnectStallTime 1 the limit is (1+1)×4000 = 8000 ms, and with 20 it is 84000 ms. Just
  // after a save it is 30000 ms.
  const std::uint64_t limit = justSaved ? kAfterSaveMs : static_cast<std::uint64_t>(settings_.simConnectStallTime + 1) * 4000;
  // Time is measured from the later of the last AI data and the last first-scan or restart, so a
  // restart waits a full limit before it can repeat.
  const std::uint64_t since = std::max(traffic_.lastDataMs(), aiWatchMs_);
  if (now - since <= limit) return;
  log(kRestartTraffic);
  aiWatchMs_ = now;
  traffic_.restartScanning();
}

void Session::onFrame(double frameRate, double simRate, double simTime) {
  if (logOn(session_bits::kSimEvents)) log(kFrameLine);
  // In polling mode the frame event also drives both dispatch loops.
  if (!usingMessages()) {
    dispatchMain();
    dispatchAi();
  }
  // A sim time of zero is not stored, so the previous value stays.
  if (simTime != 0) storeRead(area::kSimTime, &simTime, sizeof simTime);
  write16(area::kFramePeriod, framePeriodWord(frameRate));
  write16(area::kSimRate, simRateWord(simRate));

  const std::uint64_t nowUs = clock_.nowUs();
  // The first frame gives an interval of 0, because there is no earlier frame time.
  const std::uint64_t interval = lastFrameUs_ != 0 ? nowUs - lastFrameUs_ : 0;
  lastFrameUs_ = nowUs;
  // A frame counts as flying only while the simulation runs, is unpaused and shows no dialog.
  const bool flying = simRunning_ && read16(area::kPauseWord) == 0 && (read16(area::kReadyWord) & area::kReadyDialogBit) == 0;
  frameStats_.add(frameRate, interval, flying);

  // Panels are polled at most once per 10 ms of frame events.
  if (nowUs - lastPanelPollUs_ > kPanelPollUs) {
    lastPanelPollUs_ = nowUs;
    panels_.poll();
  }
}

}  // namespace vexlor::sim
