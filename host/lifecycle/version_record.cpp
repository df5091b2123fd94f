// The module's version record: the installer reads it from the file without loading the module.
extern "C" __attribute__((used, section(".vexlor_version"))) const char kVexlorVersionRecord[] =
    "OriginalFilename=VEXLOR5\nProductVersion=5.157\n";
