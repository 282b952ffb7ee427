// The source scan behind the guard that no finger reaches a pointer handler or a mouse area: what it
// names and what it lets pass, on small files of QML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "touch_scan.h"

namespace ui::testing {
namespace {

// Each case pairs a few in-memory QML sources with the exact findings the scan must give for them,
// and a single parameterised test compares the two lists whole. A missing, extra or reordered
// finding therefore fails, while the scan's count of handlers is not checked. The cases cover
// devices and buttons that are absent or given literally, then those set from elsewhere, such as a
// Binding, a state, a script or an alias.
struct ScanCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<QmlSource> files;
  // In scan order: file by file, and within a file the declarations before the settings that are
  // not literal.
  std::vector<std::string> findings;
};

// fromLatin1 copies the bytes, so callers may pass c_str() of a temporary string. The name up to
// its first dot is also the type the file defines: Hover.qml makes Hover known.
QmlSource file(const char* name, const char* text) {
  return {QString::fromLatin1(name), QString::fromLatin1(text)};
}

constexpr const char* kHover =
    "import QtQuick\n"
    "Item {\n"
    "    HoverHandler { id: hover; acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad }\n";

class TouchScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(TouchScanTest, NamesWhatMayTakeAFingerByFileAndLine) {
  EXPECT_EQ(scan_for_touch_takers(GetParam().files).findings, GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TouchScanTest,
    ::testing::Values(
        ScanCase{"AHandlerForTheMouseOnly", {file("A.qml", (std::string(kHover) + "}\n").c_str())}, {}},
        ScanCase{"AHandlerWithoutDevices",
                 {file("A.qml", "import QtQuick\nItem {\n    TapHandler { onTapped: x = 1 }\n}\n")},
                 {"A.qml:3 TapHandler"}},
        ScanCase{"AMouseArea",
                 {file("A.qml", "import QtQuick\nItem {\n    MouseArea {\n        onClicked: x = 1\n    }\n}\n")},
                 {"A.qml:3 MouseArea"}},
        ScanCase{"AMouseAreaForTheLeftButton",
                 {file("A.qml", "import QtQuick\nItem {\n    MouseArea { acceptedButtons: Qt.LeftButton }\n}\n")},
                 {"A.qml:3 MouseArea"}},
        ScanCase{"AMouseAreaThatTakesNoButton",
                 {file("A.qml", "import QtQuick\nItem {\n    MouseArea { acceptedButtons: Qt.NoButton }\n}\n")},
                 {}},
        // A type built on a mouse area that takes no button, given buttons where it is used.
        ScanCase{
            "ATypeBuiltOnAMouseArea",
            {file("Hover.qml", "import QtQuick\nMouseArea {\n    acceptedButtons: Qt.NoButton\n}\n"),
             file("B.qml", "import QtQuick\nItem {\n    Hover { }\n    Hover { acceptedButtons: Qt.AllButtons }\n}\n")},
            {"B.qml:4 Hover"}},
        ScanCase{"AMouseAreaOnlyInACommentOrAString",
                 {file("A.qml",
                       "import QtQuick\n// a MouseArea { } would lose a tap\n"
                       "Text { text: \"MouseArea { }\" }\n")},
                 {}},
        ScanCase{"DevicesSetByABinding",
                 {file("A.qml", (std::string(kHover) +
                                 "    Binding {\n        target: hover\n"
                                 "        property: \"acceptedDevices\"; value: PointerDevice.AllDevices\n    }\n}\n")
                                    .c_str())},
                 {"A.qml:6 Binding (acceptedDevices not a literal)"}},
        ScanCase{"DevicesSetByAGroupedBinding",
                 {file("A.qml",
                       (std::string(kHover) + "    Binding { hover.acceptedDevices: PointerDevice.AllDevices }\n}\n")
                           .c_str())},
                 {"A.qml:4 Binding (acceptedDevices not a literal)"}},
        ScanCase{"DevicesSetByAState",
                 {file("A.qml", (std::string(kHover) + "    states: State { PropertyChanges { target: hover\n"
                                                       "        acceptedDevices: PointerDevice.AllDevices } }\n}\n")
                                    .c_str())},
                 {"A.qml:5 PropertyChanges (acceptedDevices not a literal)"}},
        ScanCase{"DevicesSetInAScript",
                 {file("A.qml",
                       (std::string(kHover) + "    Component.onCompleted: {\n"
                                              "        hover.acceptedDevices = PointerDevice.AllDevices\n    }\n}\n")
                           .c_str())},
                 {"A.qml:5 Item (acceptedDevices not a literal)"}},
        ScanCase{"DevicesSetInTheHandlersOwnScript",
                 {file("A.qml",
                       "import QtQuick\nItem {\n    HoverHandler {\n        acceptedDevices: PointerDevice.Mouse\n"
                       "        onHoveredChanged: acceptedDevices = PointerDevice.AllDevices\n    }\n}\n")},
                 {"A.qml:5 HoverHandler (acceptedDevices not a literal)"}},
        ScanCase{
            "DevicesGivenThroughAnAlias",
            {file("A.qml", (std::string(kHover) + "    property alias devices: hover.acceptedDevices\n}\n").c_str())},
            {"A.qml:4 Item (acceptedDevices not a literal)"}},
        ScanCase{"ButtonsOfAMouseAreaSetInAScript",
                 {file("A.qml",
                       "import QtQuick\nItem {\n    MouseArea { id: area; acceptedButtons: Qt.NoButton }\n"
                       "    Component.onCompleted: area.acceptedButtons = Qt.LeftButton\n}\n")},
                 {"A.qml:4 Item (acceptedButtons not a literal)"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace ui::testing
