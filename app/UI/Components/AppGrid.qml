// The catalog's apps as cards in columns of 340 to 580 pixels, 18 apart, moving with a
// spring of 0.4 s when the list changes (a category chosen).
import QtQuick
import Zembrot.Pello

CardGrid {
    id: grid

    property var pello: null

    minimumWidth: 340
    spacing: 18
    maximumWidth: 580
    card: Component {
        AppCard {
            pello: grid.pello
        }
    }
}
