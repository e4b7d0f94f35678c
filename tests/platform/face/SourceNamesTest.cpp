#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestEnvironment.h"
#include "camera/CameraAccess.h"
#include "face/FaceFinder.h"
#include "face/Session.h"

using face::Session;

// Face tracking is offered when its source can deliver: a recording or a video always, the camera only on a
// machine that has one. A name that gives no source is refused and changes nothing.
TEST(FaceSourceNames, EachNameGivesItsSourceAndTheCameraNeedsAMachineWithOne) {
    plimset::test::TemporaryFolder folder("plimset-face-sources");
    const auto replay = folder.path() / "face.replay";
    std::ofstream(replay) << "0 distance 40\n";

    const struct {
        std::string name;
        std::optional<bool> machineHasCamera;  // none: the name stands in for a camera
        bool supported;
    } cases[] = {
        {"camera", true, true},
        {"camera", false, false},
        {"replay:" + replay.string(), std::nullopt, true},
        {"synthetic:count=2", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Session::configureSourceNamed(c.name));
        if (c.machineHasCamera) {
            const bool has = *c.machineHasCamera;
            camera::CameraAccess::setCameraPresence([has] { return has; });
        }
        EXPECT_EQ(Session::isSupported(), c.supported);
        EXPECT_EQ(camera::CameraAccess::hasCamera(), c.machineHasCamera.value_or(true));
    }

    // Refused names leave the last source in place.
    for (const std::string& bad :
         std::vector<std::string>{"webcam", "video:" + (folder.path() / "missing.avi").string(),
                                  "video:" + folder.path().string(), "replay:" + folder.path().string()}) {
        SCOPED_TRACE(bad);
        const auto error = Session::configureSourceNamed(bad);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->localizedDescription.empty());
        EXPECT_TRUE(Session::isSupported());
        EXPECT_TRUE(Session::configuredSource());
    }
    EXPECT_NE(Session::configureSourceNamed("webcam")->localizedDescription.find("camera, video:<file>"),
              std::string::npos);

    Session::configureSource(nullptr);
    camera::CameraAccess::setCameraPresence({});
}

// Pictures need the detection data to find a face in them: without it (missing, or unreadable) face tracking
// is not offered, as on a machine without a camera, rather than offered and then counting nothing.
TEST(FaceSourceNames, PicturesWithoutTheDetectionDataAreNotOffered) {
    plimset::test::TemporaryFolder folder("plimset-face-data");
    const auto garbled = folder.path() / "garbled";
    std::filesystem::create_directories(garbled);
    for (const char* name : {"haarcascade_frontalface_default.xml", "haarcascade_eye.xml"}) {
        std::ofstream(garbled / name) << "<opencv_storage>not a cascade";
    }
    // Choosing a source sets whether the camera counts as present: the machine's camera is said after it.
    ASSERT_FALSE(Session::configureSourceNamed("camera"));
    camera::CameraAccess::setCameraPresence([] { return true; });
    const struct {
        const char* name;
        std::string folder;
        bool supported;
    } cases[] = {
        {"the installed data", "", true},
        {"a folder without it", (folder.path() / "none").string(), false},
        {"unreadable data", garbled.string(), false},
        {"the installed data again", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        face::FaceFinder::setDataFolder(c.folder);
        EXPECT_EQ(face::FaceFinder::hasData(), c.supported);
        EXPECT_EQ(Session::isSupported(), c.supported);
    }
    // A recording needs no detection data.
    face::FaceFinder::setDataFolder((folder.path() / "none").string());
    ASSERT_FALSE(Session::configureSourceNamed("synthetic:count=2"));
    EXPECT_TRUE(Session::isSupported());
    face::FaceFinder::setDataFolder({});
    Session::configureSource(nullptr);
    camera::CameraAccess::setCameraPresence({});
}
