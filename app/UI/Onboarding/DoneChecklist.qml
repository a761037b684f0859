// The done step's summary of what was set up: a slot the checklist fills.
import QtQuick
import Zembrot.Pello

Item {
    id: checklist

    required property OnboardingScreen screen

    objectName: "doneChecklist"
    implicitWidth: 340
    implicitHeight: 0
}
