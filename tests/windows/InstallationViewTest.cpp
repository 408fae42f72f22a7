// The installation view rtm runs the library's walk over: each kind of mask and amendment
// changes the predicted call as the same change on the machine would, and nothing on the
// machine changes.
#include "predict/CallPrediction.h"
#include "predict/InstallationView.h"

#include "RtmScenarioSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr char kEngineKey[] = "SOFTWARE\\Ostrevia\\Zorbel Run-Time\\";

CallPrediction Predict(InstallationView& view, const std::string& id, bool switchOn = true) {
    const std::optional<HostCall> call = HostCallOf(id);
    EXPECT_TRUE(call.has_value()) << id;
    PredictionInputs inputs;
    inputs.switchOn = switchOn;
    return PredictCall(*call, inputs, view);
}

std::string EngineOf(const CallPrediction& call) {
    return call.engine.value_or("none");
}

TEST(InstallationView, hidingAFileOrAFolderIsWhatDeletingItWouldDo) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("18.0"), "18.0");
    InstallationView base;
    EXPECT_EQ(EngineOf(Predict(base, "latest:18.0")), SharedDll("21.0"));

    ViewAmendments file;
    file.hidden.push_back(SharedDll("21.0"));
    InstallationView withoutFile(file);
    const CallPrediction masked = Predict(withoutFile, "latest:18.0");
    EXPECT_EQ(EngineOf(masked), SharedDll("18.0"));
    EXPECT_EQ(masked.engineVersion.value_or(""), "18.0");
    EXPECT_TRUE(masked.ok.value_or(false));
    EXPECT_EQ(Predict(withoutFile, "exact:21.0").error.value_or(0), 1157);

    ViewAmendments folder;
    folder.hidden.push_back(MachineState::SharedRuntimeFolder("21.0"));
    InstallationView withoutFolder(folder);
    EXPECT_EQ(EngineOf(Predict(withoutFolder, "latest:18.0")), SharedDll("18.0"));
    EXPECT_TRUE(withoutFolder.isFolder(MachineState::SharedRuntimeFolder("18.0")));
    EXPECT_FALSE(withoutFolder.isFolder(MachineState::SharedRuntimeFolder("21.0")));

    // The machine itself is as it was.
    EXPECT_EQ(EngineOf(Predict(base, "latest:18.0")), SharedDll("21.0"));
    EXPECT_NE(GetFileAttributesA(SharedDll("21.0").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A hidden path hides itself and what is inside it, never another name it begins.
TEST(InstallationView, hidingAPathLeavesTheNamesThatBeginWithIt) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallEngine(SharedDll("18.0"), "18.0");
    const std::string folder = MachineState::SharedRuntimeFolder("21.0");
    const std::string dll = SharedDll("21.0");
    for (const std::string& hidden :
         {folder.substr(0, folder.size() - 3), dll.substr(0, dll.size() - 1)}) {
        SCOPED_TRACE(hidden);
        ViewAmendments amendments;
        amendments.hidden.push_back(hidden);
        InstallationView view(amendments);
        EXPECT_TRUE(view.isFolder(folder));
        EXPECT_TRUE(view.isFile(dll));
        EXPECT_EQ(EngineOf(Predict(view, "latest:18.0")), dll);
    }
}

TEST(InstallationView, registryValuesAndIniLinesCanBeSetOrRemoved) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zb19\\zbrt.dll", "19.0");
    scenario.engine("zb17\\zbrt.dll", "17.0");
    machine.registryPath("17.0", scenario.path("zb17"));
    const std::string key = std::string(kEngineKey) + "19.0";
    InstallationView base;
    EXPECT_EQ(Predict(base, "exact:19.0").error.value_or(0), 1157);

    ViewAmendments registered;
    registered.registry.push_back(
        {RegistryBits::SixtyFour, key, "Path", RegistryText(REG_SZ, scenario.path("zb19"))});
    InstallationView withKey(registered);
    const CallPrediction found = Predict(withKey, "exact:19.0");
    EXPECT_EQ(EngineOf(found), scenario.path("zb19\\zbrt.dll"));
    EXPECT_EQ(found.place, "registry-path");
    EXPECT_TRUE(withKey.keyExists(RegistryBits::SixtyFour, key));
    EXPECT_FALSE(withKey.keyExists(RegistryBits::ThirtyTwo, key));

    ViewAmendments removed;
    removed.registry.push_back(
        {RegistryBits::SixtyFour, std::string(kEngineKey) + "17.0", "Path", std::nullopt});
    InstallationView withoutValue(removed);
    EXPECT_EQ(EngineOf(Predict(base, "exact:17.0")), scenario.path("zb17\\zbrt.dll"));
    EXPECT_EQ(Predict(withoutValue, "exact:17.0").error.value_or(0), 1157);

    // The host here is the test program itself: its INI file is read for DLLPath.
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof(self));
    std::string ini = self;
    ini = ini.substr(0, ini.size() - 4) + ".ini";
    ViewAmendments pinned;
    pinned.ini.push_back({ini, "ZBRT", "DLLPath", scenario.path("zb19")});
    InstallationView withLine(pinned);
    const CallPrediction everyVersion = Predict(withLine, "exact:17.0");
    EXPECT_EQ(EngineOf(everyVersion), scenario.path("zb19\\zbrt.dll"));
    EXPECT_EQ(everyVersion.place, "host-ini");
    EXPECT_FALSE(everyVersion.ok.value_or(true));

    ViewAmendments setting;
    setting.ini.push_back({ini, kSettingSection, kSettingKey, std::string("No")});
    EXPECT_EQ(InstallationView(setting).setting(ini).value, "No");
    EXPECT_TRUE(InstallationView().setting(ini).value.empty());
}

// A Path value of 259 characters and its terminator fills the library's buffer exactly and is
// taken, as the machine holds it (19.0) and as a view sets it (18.0). Each names a variable that
// expands to a short folder.
TEST(InstallationView, aPathValueThatFillsTheLibrarysBufferIsTaken) {
    MachineState machine;
    Scenario scenario;
    scenario.engine("zb19\\zbrt.dll", "19.0").engine("zb18\\zbrt.dll", "18.0");
    const std::string variable19 = std::string(MAX_PATH - 5, 'V') + "19";
    const std::string variable18 = std::string(MAX_PATH - 5, 'V') + "18";
    SetEnvironmentVariableA(variable19.c_str(), scenario.path("zb19").c_str());
    SetEnvironmentVariableA(variable18.c_str(), scenario.path("zb18").c_str());
    const RegistryData value19 = RegistryText(REG_EXPAND_SZ, "%" + variable19 + "%");
    ASSERT_EQ(value19.bytes.size(), static_cast<std::size_t>(MAX_PATH));
    machine.registryRaw(std::string(kEngineKey) + "19.0", "Path", REG_EXPAND_SZ, value19.bytes);
    ViewAmendments amended;
    amended.registry.push_back({RegistryBits::SixtyFour, std::string(kEngineKey) + "18.0", "Path",
                                RegistryText(REG_EXPAND_SZ, "%" + variable18 + "%")});
    InstallationView view(amended);
    const CallPrediction onMachine = Predict(view, "exact:19.0");
    EXPECT_EQ(EngineOf(onMachine), scenario.path("zb19\\zbrt.dll"));
    EXPECT_EQ(onMachine.place, "registry-path");
    const CallPrediction inView = Predict(view, "exact:18.0");
    EXPECT_EQ(EngineOf(inView), scenario.path("zb18\\zbrt.dll"));
    EXPECT_EQ(inView.place, "registry-path");
    SetEnvironmentVariableA(variable19.c_str(), nullptr);
    SetEnvironmentVariableA(variable18.c_str(), nullptr);
}

TEST(InstallationView, aMovedFileIsFoundWhereItWasMovedTo) {
    MachineState machine;
    InstallEngine(SharedDll("20.0"), "19.0");
    ViewAmendments moved;
    moved.moved.push_back({SharedDll("20.0"), SharedDll("19.0")});
    InstallationView view(moved);
    EXPECT_FALSE(view.isFile(SharedDll("20.0")));
    EXPECT_TRUE(view.isFile(SharedDll("19.0")));
    const CallPrediction call = Predict(view, "exact:19.0");
    EXPECT_EQ(EngineOf(call), SharedDll("19.0"));
    EXPECT_EQ(call.engineVersion.value_or(""), "19.0");
    EXPECT_TRUE(call.ok.value_or(false));
    EXPECT_EQ(Predict(view, "exact:20.0").error.value_or(0), 1157);
}

// The switch is an input of each prediction: the process's own is neither read nor set.
TEST(InstallationView, thePredictionsSwitchIsItsOwn) {
    MachineState machine;
    InstallEngine(SharedDll("21.0"), "21.0");
    InstallationView view;
    EXPECT_TRUE(Predict(view, "latest:18.0", true).ok.value_or(false));
    EXPECT_FALSE(Predict(view, "latest:18.0", false).ok.value_or(true));
    EXPECT_TRUE(Predict(view, "latest:18.0", true).ok.value_or(false));
    EXPECT_FALSE(gBackwardCompatibleSettingInitialized.load());
}

} // namespace
