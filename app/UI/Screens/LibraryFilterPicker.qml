// The Library's filter: All or Updates, two capsules of which the chosen one is filled,
// read out as a group named by the filter's label (which isn't shown) with the chosen
// one selected. A choice reaches the model at once; the grid moves with its own spring.
import QtQuick
import Zembrot.Pello

Row {
    id: picker

    property PelloModel model

    objectName: "libraryFilter"
    spacing: 6
    baselineOffset: allButton.baselineOffset

    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.t("library.filter")

    component Segment: CapsuleButton {
        property int value
        readonly property bool chosen: picker.model !== null && picker.model.libraryFilter === value
        kind: chosen ? "filled" : "tinted"
        size: "regular"
        accent: Design.brand
        surface: "window"
        Accessible.selected: chosen
        onClicked: if (picker.model) picker.model.libraryFilter = value
    }

    Segment {
        id: allButton
        objectName: "filterAll"
        text: L10n.t("library.filterAll")
        value: PelloTypes.LibraryFilter.all
    }
    Segment {
        objectName: "filterUpdates"
        text: L10n.t("library.filterUpdates")
        value: PelloTypes.LibraryFilter.updates
    }
}
