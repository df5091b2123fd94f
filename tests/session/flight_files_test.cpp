// Flight and plan files: names, plan path repair, plan ends, the ".ipcbin" snapshot, menus.
#include "tests/session/session_fixture.h"

#include "sim/session/exception_text.h"
#include "sim/session/flight_files.h"
#include "sim/session/session_ids.h"

namespace vexlor::sim::testing {
namespace {

// The cases pin how the base name is found: it drops the folder after either '/' or '\\' and drops
// the last extension. "/a.b/flight" shows that a dot inside a folder name is not an extension, so
// withExtension appends ".ipcbin" rather than replacing ".b/flight".
TEST(FlightFiles, BaseNamesAndExtensions) {
  struct Case {
    const char* path;
    const char* base;
    const char* snapshot;
  };
  for (const Case& c : {Case{"/sim/Flights/My Flight.fxml", "My Flight", "/sim/Flights/My Flight.ipcbin"},
                        Case{"C:\\Users\\me\\Documents\\AutoSave Sun 120000.FLT", "AutoSave Sun 120000",
                             "C:\\Users\\me\\Documents\\AutoSave Sun 120000.ipcbin"},
                        Case{"/a.b/flight", "flight", "/a.b/flight.ipcbin"}, Case{"plain", "plain", "plain.ipcbin"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(flightBaseName(c.path), c.base);
    EXPECT_EQ(withExtension(c.path, ".ipcbin"), c.snapshot);
  }
}

// Matching ignores case and needs the word at the start of the name, as "My Autosave x" is
// refused. A bare "Autosave" is refused, while a bare "alsosaved" is accepted.
TEST(FlightFiles, AutoSavedNamesIgnoreCase) {
  for (const char* yes : {"Autosave Mon 101010", "AutoSave Mon 101010", "AUTOSAVE x", "AlsoSaved 1", "alsosaved"})
    EXPECT_TRUE(isAutoSavedFlight(yes)) << yes;
  for (const char* no : {"Autosave", "My Autosave x", "Also Saved", ""}) EXPECT_FALSE(isAutoSavedFlight(no)) << no;
}

// A ".PLN" ending in any case is left alone with Note::None. ".PL" gets only the missing 'N'
// (AddedN). A name with no extension gets ".PLN" (AddedPln). So does a name ending in a bare '.',
// and there the existing dot is reused, giving ".PLN" and not "..PLN".
TEST(FlightFiles, PlanPathRepair) {
  struct Case {
    const char* path;
    const char* repaired;
    PlanPath::Note note;
  };
  for (const Case& c : {Case{"/p/EGLL-LFPG.PLN", "/p/EGLL-LFPG.PLN", PlanPath::Note::None},
                        Case{"/p/EGLL-LFPG.pln", "/p/EGLL-LFPG.pln", PlanPath::Note::None},
                        Case{"/p/EGLL-LFPG.PL", "/p/EGLL-LFPG.PLN", PlanPath::Note::AddedN},
                        Case{"/p/EGLL-LFPG", "/p/EGLL-LFPG.PLN", PlanPath::Note::AddedPln},
                        Case{"/p/EGLL-LFPG.", "/p/EGLL-LFPG.PLN", PlanPath::Note::AddedPln}}) {
    SCOPED_TRACE(c.path);
    PlanPath p = repairPlanPath(c.path);
    EXPECT_EQ(p.path, c.repaired);
    EXPECT_EQ(p.note, c.note);
  }
}

TEST(FlightFiles, PlanEndsAreBoundedAndMarkedWhenAbsent) {
  struct Case {
    std::string text;
    const char* departure;
    const char* destination;
  };
  const std::string far = std::string(1100, ' ') + "<DestinationID>LFPG</DestinationID>";
  for (const Case& c : {Case{"<DepartureID>EGLL</DepartureID><DestinationID>LFPG</DestinationID>", "EGLL", "LFPG"},
                        Case{"departure_id= KSEA, N47\ndestination_id=KPDX, N45", "KSEA", "KPDX"},
                        Case{"<DepartureID>EGLL</DepartureID>", "EGLL", "????"}, Case{"", "????", "????"},
                        Case{"<DepartureID>EG", "EG??", "????"}, Case{far, "????", "????"}}) {
    SCOPED_TRACE(c.text.substr(0, 40));
    PlanEnds e = findPlanEnds(c.text);
    // Each end is compared as exactly four chars taken from data(), because the field is a fixed
    // four-char array.
    EXPECT_EQ(std::string(e.departure.data(), 4), c.departure);
    EXPECT_EQ(std::string(e.destination.data(), 4), c.destination);
  }
}

// Only a file of exactly kSnapshotBytes is accepted, so one byte over is refused just as 100 bytes
// is. A file that is not there reports Unreadable, not WrongSize.
TEST(FlightFiles, SnapshotsOfTheWrongSizeAreRefused) {
  world::MemoryFileSystem fs;
  fs.files["short.ipcbin"] = std::string(100, 'x');
  fs.files["long.ipcbin"] = std::string(kSnapshotBytes + 1, 'x');
  fs.files["good.ipcbin"] = std::string(kSnapshotBytes, 'g');
  EXPECT_EQ(loadSnapshot(fs, "short.ipcbin").status, SnapshotRead::Status::WrongSize);
  EXPECT_EQ(loadSnapshot(fs, "long.ipcbin").status, SnapshotRead::Status::WrongSize);
  EXPECT_EQ(loadSnapshot(fs, "missing.ipcbin").status, SnapshotRead::Status::Unreadable);
  auto good = loadSnapshot(fs, "good.ipcbin");
  ASSERT_EQ(good.status, SnapshotRead::Status::Ok);
  EXPECT_EQ(good.bytes.size(), kSnapshotBytes);
}

TEST(ExceptionText, NamesAndLines) {
  EXPECT_EQ(exceptionName(0), "????");
  EXPECT_EQ(exceptionName(2), "SIZE_MISMATCH or UNRECOGNIZED_DATA");
  EXPECT_EQ(exceptionName(37), "OBJECT_SCHEDULE");
  EXPECT_EQ(exceptionName(38), "????");
  EXPECT_EQ(exceptionLine(7, 12, 3, "read AddData for \"X\""),
            "Exception 7 \"NAME_UNRECOGNIZED\", Ref 12, Index param 3 on read AddData for \"X\"");
  EXPECT_EQ(exceptionLine(5, 1, 100, "v"), "Exception 5 \"VERSION_MISMATCH\", Ref 1, Version 0.60905: v");
  EXPECT_EQ(exceptionLine(5, 1, (4u << 16) | 2u, "v"), "Exception 5 \"VERSION_MISMATCH\", Ref 1, Version 4.2: v");
}

// --- through the session --------------------------------------------------------------------------

TEST_F(SessionTest, ActivatedPlanIsRepairedStoredAndItsEndsLogged) {
  // A ".PL" path is repaired to ".PLN" and the note is logged. The ends are read from the file at
  // the repaired path, and that path is stored in the 256-byte text field at 0x0130.
  start();
  files.files["/plans/EGLL-LFPG.PLN"] =
      "<?xml?><FlightPlan><DepartureID>EGLL</DepartureID><DestinationID>LFPG</DestinationID></FlightPlan>";
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightPlanActivated, "/plans/EGLL-LFPG.PL");
  pump();
  EXPECT_TRUE(logged("*** NOTE! Flight plan string needed final 'N' adding!"));
  EXPECT_TRUE(logged("Planned flight from EGLL to LFPG"));
  EXPECT_TRUE(logged("/plans/EGLL-LFPG.PLN"));
  EXPECT_EQ(textAt(0x0130, 256), "/plans/EGLL-LFPG.PLN");

  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightPlanActivated, "/plans/none");
  pump();
  EXPECT_TRUE(logged("*** NOTE! Flight plan string needed proper '.PLN' adding!"));
  EXPECT_TRUE(logged("Planned flight from ???? to ????"));

  // Deactivating the plan clears the stored path.
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightPlanDeactivated, "");
  pump();
  EXPECT_EQ(textAt(0x0130, 256), "");
}

// The 255-char path sent ends in '.', so repair adds "PLN" and makes it longer than the field. The
// field keeps 255 chars and a zero in its last byte. The marker at 0x0230 (0x0130 + 256) proves
// nothing is written past the field.
TEST_F(SessionTest, ALongPlanPathStaysInsideItsField) {
  start();
  std::memset(target.readImage().data() + 0x0230, 0x77, 8);  // the bytes after the field
  const std::string path = "/" + std::string(253, 'p') + ".PL";  // 257 characters once repaired
  sim.queueSystemState(session->mainHandle(), ids::kStateFlightPlan, 0, 0, path.substr(0, 255));
  pump();
  EXPECT_EQ(textAt(0x0130, 256).size(), 255u);
  EXPECT_EQ(byteAt(0x0130 + 255), 0);
  EXPECT_EQ(byteAt(0x0230), 0x77);
}

TEST_F(SessionTest, SavedFlightDataIsReloadedForAutoSavedFlights) {
  settings.saveDataWithFlights = true;
  start();
  // Each byte in 0x4000..0x40FF holds the low byte of its own address, so byteAt(0x4042) == 0x42
  // later proves the saved data came back.
  for (std::uint32_t i = 0x4000; i < 0x4100; ++i) target.readImage()[i] = static_cast<std::uint8_t>(i);
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightSaved, "/flights/AutoSave Sun 101010.fxml");
  pump();
  // With saveDataWithFlights set, saving writes a kSnapshotBytes snapshot next to the flight and
  // stores the base name at 0x0400.
  ASSERT_EQ(files.files.count("/flights/AutoSave Sun 101010.ipcbin"), 1u);
  EXPECT_EQ(files.files["/flights/AutoSave Sun 101010.ipcbin"].size(), kSnapshotBytes);
  EXPECT_EQ(textAt(0x0400, 128), "AutoSave Sun 101010");

  // The area moves on; loading the auto-saved flight (name in another case) brings the data back.
  std::memset(target.readImage().data() + 0x4000, 0, 0x100);
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightLoaded, "/flights/autosave Sun 101010.fxml");
  // The copy puts the snapshot at the exact path of the loaded flight, so the reload does not rely
  // on the file system matching names regardless of case.
  files.files["/flights/autosave Sun 101010.ipcbin"] = files.files["/flights/AutoSave Sun 101010.ipcbin"];
  pump();
  EXPECT_EQ(byteAt(0x4042), 0x42);
  EXPECT_EQ(textAt(0x0400, 128), "autosave Sun 101010");

  // Other names are not reloaded, and a snapshot of the wrong size is refused.
  std::memset(target.readImage().data() + 0x4000, 0, 0x100);
  // "Mine" has a snapshot but is not an auto-saved name, so it stays unloaded. "AlsoSaved 2" is
  // auto-saved but its 1000-byte snapshot is refused, and the log names the expected size of
  // 65536.
  files.files["/flights/Mine.ipcbin"] = files.files["/flights/AutoSave Sun 101010.ipcbin"];
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightLoaded, "/flights/Mine.fxml");
  files.files["/flights/AlsoSaved 2.ipcbin"] = std::string(1000, 'x');
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightLoaded, "/flights/AlsoSaved 2.fxml");
  pump();
  EXPECT_EQ(byteAt(0x4042), 0);
  EXPECT_TRUE(logged("not loaded: 1000 bytes instead of 65536"));
}

// Without data saving no snapshot is written, but the saved flight's name is still stored.
TEST_F(SessionTest, WithoutDataSavingOnlyTheNameIsKept) {
  start();
  sim.queueFilenameEvent(session->mainHandle(), ids::kEvFlightSaved, "/flights/Trip.fxml");
  pump();
  EXPECT_TRUE(files.files.empty());
  EXPECT_EQ(textAt(0x0400, 128), "Trip");
}

TEST_F(SessionTest, MenuLoadsRunAfterDialogModeOrTheTwoSecondWait) {
  settings.loadFlightMenu = true;
  settings.loadPlanMenu = true;
  settings.saveDataWithFlights = true;
  start();
  std::vector<double> items;
  std::vector<std::string> texts;
  for (const auto* c : sim.callsNamed("menuAddItem")) {
    items.push_back(c->args[0]);
    texts.push_back(c->texts[0]);
  }
  // The load entries are added once at start, in this order. Their texts are kept so the last
  // check can compare the items that are put back.
  EXPECT_EQ(items, (std::vector<double>{15, 16, 26, 17}));
  const char folder[] = "/sim/Flights/";
  // sizeof includes the terminating zero, so the folder lands at 0x1000 as a complete string. The
  // file dialog then opens on that folder.
  std::memcpy(target.readImage().data() + 0x1000, folder, sizeof folder);

  seams.chosenFile = "/sim/Flights/Trip.fxml";
  files.files["/sim/Flights/Trip.ipcbin"] = std::string(kSnapshotBytes, '\x5A');
  // A menu load waits until dialog mode is reported. The data saved beside the chosen flight is
  // loaded whatever its name, unlike the auto-save rule for loads the sim reports.
  queueEvent(ids::kMenuLoadFlightData, ids::kMenuData);
  EXPECT_TRUE(sim.callsNamed("flightLoad").empty()) << "waits for dialog mode";
  sim.queueSystemState(session->mainHandle(), ids::kStateDialogMode, 1, 0, "");
  pump();
  ASSERT_EQ(sim.callsNamed("flightLoad").size(), 1u);
  EXPECT_EQ(sim.callsNamed("flightLoad")[0]->texts[0], "/sim/Flights/Trip.fxml");
  EXPECT_EQ(byteAt(0x4000), 0x5A) << "the data saved with the flight, whatever its name";
  EXPECT_TRUE(logged("### MENU: ST_DLGMODE: ending dialog mode"));
  EXPECT_EQ(seams.startFolders, (std::vector<std::string>{"/sim/Flights/"}));

  seams.chosenFile = "/plans/A.PLN";
  queueEvent(ids::kMenuLoadPlan, ids::kMenuData);
  // With no dialog-mode report, two one-second ticks are not enough. The third tick gives up, logs
  // the error and loads the plan anyway.
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_TRUE(sim.callsNamed("flightPlanLoad").empty());
  sim.queueEvent(session->mainHandle(), ids::kEvOneSec);
  tick();
  EXPECT_TRUE(logged("### MENU: Error: failed to receive DLGMODE notification! Going ahead anyway ..."));
  ASSERT_EQ(sim.callsNamed("flightPlanLoad").size(), 1u);
  EXPECT_EQ(seams.startFolders.back(), "/sim/Flights/") << "the folder last used";

  // The options dialog, after which the load entries follow the options.
  auto s = session->settings();
  s.loadPlanMenu = false;
  session->setSettings(s);
  sim.clearCalls();
  queueEvent(ids::kMenuOptions, ids::kMenuData);
  sim.queueSystemState(session->mainHandle(), ids::kStateDialogMode, 1, 0, "");
  pump();
  EXPECT_EQ(seams.optionsDialogs, 1);
  auto deleted = sim.callsNamed("menuDeleteItem");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->args[0], 17.0);

  // Items taken off and put back by later options come back with the texts they had at open.
  s.saveDataWithFlights = false;
  session->setSettings(s);
  queueEvent(ids::kMenuOptions, ids::kMenuData);
  sim.queueSystemState(session->mainHandle(), ids::kStateDialogMode, 1, 0, "");
  pump();
  s.saveDataWithFlights = true;
  s.loadPlanMenu = true;
  session->setSettings(s);
  sim.clearCalls();
  queueEvent(ids::kMenuOptions, ids::kMenuData);
  sim.queueSystemState(session->mainHandle(), ids::kStateDialogMode, 1, 0, "");
  pump();
  std::vector<std::string> readded;
  for (const auto* c : sim.callsNamed("menuAddItem")) readded.push_back(c->texts[0]);
  EXPECT_EQ(readded, (std::vector<std::string>{texts[2], texts[3]}));
}

}  // namespace
}  // namespace vexlor::sim::testing
