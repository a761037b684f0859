// An icon drawn at 85 % of its saturation.
import QtQuick
import Qt5Compat.GraphicalEffects

Desaturate {
    desaturation: 0.15
    cached: true
}
