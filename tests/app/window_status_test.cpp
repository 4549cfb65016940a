// The window's status line as the engine's events move it: the text of each
// phase and outcome in the user's language, and the area of the window each
// change repaints.
#include "window_status.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Members are initialised in the order declared, so texts and repaints must stay above status,
// which is built from the one and reports to the other. The callback holds this, so a recorder
// must stay where it was made; a copy's callback would still write to the first object's list.
struct StatusRecorder {
    Texts texts;
    std::vector<std::string> repaints;
    WindowStatus status{texts, [this](const WindowRect &area) {
                            repaints.push_back(std::to_string(area.left) + "," + std::to_string(area.top) + "," +
                                               std::to_string(area.right) + "," + std::to_string(area.bottom));
                        }};
};

UpdateOutcome Outcome(OutcomeKind kind, FirmwareFileStatus fileStatus = FirmwareFileStatus::Valid)
{
    UpdateOutcome outcome;
    outcome.kind = kind;
    outcome.fileStatus = fileStatus;
    return outcome;
}

// Both areas span 83 to 118 from top to bottom and differ only in width: the first is 200 wide,
// from 15 to 215, the second starts at the left edge.
const std::string STATUS_AREA_TEXT = "15,83,215,118";
const std::string WHOLE_LINE = "0,83,32767,118";

TEST(WindowStatus, EachOutcomeShowsItsText)
{
    struct Case {
        const char *label;
        UpdateOutcome outcome;
        const char16_t *text; // nullptr: the line stays as it was
    };
    const Case cases[] = {
        {"finished", Outcome(OutcomeKind::Finished), u"Finish!!!"},
        {"write refused", Outcome(OutcomeKind::WriteRefused), u"Update failed"},
        {"no version", Outcome(OutcomeKind::NoVersion), u"Update failed"},
        {"unit gone", Outcome(OutcomeKind::UnitGone), u"Update failed"},
        {"aborted", Outcome(OutcomeKind::Aborted), u"Update failed"},
        {"file not found", Outcome(OutcomeKind::FileRefused, FirmwareFileStatus::NotFound), u"Firmware file not found"},
        {"file not a file", Outcome(OutcomeKind::FileRefused, FirmwareFileStatus::NotAFile), u"Firmware file not found"},
        {"file damaged", Outcome(OutcomeKind::FileRefused, FirmwareFileStatus::Damaged), u"Firmware file is damaged"},
        {"file too large", Outcome(OutcomeKind::FileRefused, FirmwareFileStatus::TooLarge),
         u"Firmware file is too large"},
        {"stopped", Outcome(OutcomeKind::Stopped), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        StatusRecorder r;
        // Puts a known text on the line first. Without it the stopped case, which expects no
        // change, could not tell a line left alone from one that was never written.
        r.status.OnPhase(UpdatePhase::Waiting);
        r.status.OnOutcome(c.outcome);
        EXPECT_EQ(r.status.Text(), c.text ? c.text : u"Updating");
    }
}

// The status area fits the built-in English of the update's own texts;
// after any other text, a translation of them included, the whole line is
// repainted so that nothing of a longer text stays behind.
TEST(WindowStatus, RepaintCoversThePreviousText)
{
    struct Case {
        const char *label;
        void (*before)(WindowStatus &);
        // Brings the line to the text that is to be covered. The lambdas capture nothing, which
        // lets them convert to this plain function pointer, so the status has to come in as the
        // argument.
        bool translated;
        const std::string &repainted;
    };
    const Case cases[] = {
        {"nothing shown yet", [](WindowStatus &) {}, false, STATUS_AREA_TEXT},
        {"ready", [](WindowStatus &s) { s.ShowReady(); }, false, STATUS_AREA_TEXT},
        {"updating", [](WindowStatus &s) { s.OnPhase(UpdatePhase::Waiting); }, false, STATUS_AREA_TEXT},
        {"finished", [](WindowStatus &s) { s.OnOutcome(Outcome(OutcomeKind::Finished)); }, false, STATUS_AREA_TEXT},
        {"failed", [](WindowStatus &s) { s.OnOutcome(Outcome(OutcomeKind::NoVersion)); }, false, STATUS_AREA_TEXT},
        {"ready, translated", [](WindowStatus &s) { s.ShowReady(); }, true, WHOLE_LINE},
        {"updating, translated", [](WindowStatus &s) { s.OnPhase(UpdatePhase::Waiting); }, true, WHOLE_LINE},
        {"a refused close", [](WindowStatus &s) { s.ShowBusy(); }, false, WHOLE_LINE},
        {"a refused file",
         [](WindowStatus &s) { s.OnOutcome(Outcome(OutcomeKind::FileRefused, FirmwareFileStatus::Damaged)); }, false,
         WHOLE_LINE},
        {"the recovery text", [](WindowStatus &s) { s.OnFirmwareMissing(); }, false, WHOLE_LINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        StatusRecorder r;
        // The texts are set after the status was built and before its first message, so the case
        // also needs the status to look texts up when it shows them. Both the old and the new text
        // are then translated.
        if (c.translated) {
            r.texts.Set(KEY_STATUS_READY, u"Zum Starten auf \u201eAktualisieren\u201c klicken");
            r.texts.Set(KEY_STATUS_UPDATING, u"Wird aktualisiert");
        }
        c.before(r.status);
        // Drops the repaints made by the step before, so that the list below holds only what the
        // change to "Updating" causes.
        r.repaints.clear();
        r.status.OnPhase(UpdatePhase::Waiting);
        // Comparing the whole list demands exactly one repaint, not just one of the right size.
        // The "updating" case sets the same text twice and still expects a repaint, so skipping
        // unchanged texts would fail here.
        EXPECT_EQ(r.repaints, std::vector<std::string>{c.repainted});
        EXPECT_EQ(r.status.Text(), c.translated ? u"Wird aktualisiert" : u"Updating");
    }
}

TEST(WindowStatus, RecoveryTextGoesWithTheFirstAnswer)
{
    StatusRecorder r;
    // Gives the line its ordinary text before the recovery text replaces it; the same ready text
    // is expected back once a version is read.
    r.status.ShowReady();
    r.status.OnFirmwareMissing();
    EXPECT_EQ(r.status.Text(), u"Firmware missing: click Update to restore");
    // Taking the flag also clears it: it is true once after the missing firmware was reported, and
    // false below, because an empty answer does not set it again.
    EXPECT_TRUE(r.status.TakeVersionChanged());
    r.status.OnVersionRead(std::nullopt); // no answer: nothing changes
    EXPECT_EQ(r.status.Text(), u"Firmware missing: click Update to restore");
    EXPECT_FALSE(r.status.TakeVersionChanged());
    // Only the repaint caused by the answer should count. It must cover the whole line, because
    // the recovery text it replaces is not one that the small status area is sized for.
    r.repaints.clear();
    r.status.OnVersionRead(VersionNumbers{1, 4});
    EXPECT_EQ(r.status.Text(), u"Click update to begin");
    EXPECT_EQ(r.repaints, std::vector<std::string>{WHOLE_LINE});
    EXPECT_TRUE(r.status.TakeVersionChanged());
    // An update's own text stays when an answer comes during it.
    r.status.OnPhase(UpdatePhase::Waiting);
    // The version is the same as before, but the phase has changed: the ready text may replace the
    // recovery text, not "Updating".
    r.status.OnVersionRead(VersionNumbers{1, 4});
    EXPECT_EQ(r.status.Text(), u"Updating");
}

} // namespace
