// A remote image in a view: the placeholder without an address, and a late answer for an
// address the view has left.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 300
    height: 200

    ImageServer { id: server }

    Component {
        id: iconComponent
        AppIconView { name: "Notes"; accent: "#e0664f"; size: 64 }
    }

    TestCase {
        name: "RemoteImage"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function colourAtCentre(item) {
            const image = grabImage(item)
            return image.pixel(item.width / 2, item.height / 2)
        }

        function test_withoutAddressThePlaceholderStays() {
            const before = server.requestCount
            const icon = createTemporaryObject(iconComponent, root, { iconUrl: "" })
            const remote = findChild(icon, "remoteImage")
            wait(300)
            verify(!remote.ready)
            compare(remote.shown, 0)
            compare(server.requestCount, before)
            // The tile shows its initial.
            verify(findChild(icon, "initial").visible)
            compare(findChild(icon, "initial").text, "N")
        }

        function test_anAddressThatDoesNotParseKeepsTheTile() {
            const before = server.requestCount
            const icon = createTemporaryObject(iconComponent, root, { iconUrl: "http://[::1" })
            wait(300)
            verify(!icon.ready)
            compare(server.requestCount, before)
        }

        function test_theNewKeyWinsOverALateAnswer() {
            server.addImage("/first.png", "red", 128, 128)
            server.setDelay("/first.png", 600)
            server.addImage("/second.png", "blue", 128, 128)
            const icon = createTemporaryObject(iconComponent, root,
                                               { iconUrl: server.url("/first.png").toString() })
            const remote = findChild(icon, "remoteImage")
            tryVerify(() => server.count("/first.png") === 1)
            icon.iconUrl = server.url("/second.png").toString()
            tryCompare(remote, "ready", true, 3000)
            tryCompare(remote, "shown", 1, 5000)
            compare(colourAtCentre(icon), Qt.rgba(0, 0, 1, 1))
            // The first answer arrives and is dropped: the second image stays.
            tryVerify(() => server.count("/second.png") === 1)
            wait(900)
            verify(remote.ready)
            compare(colourAtCentre(icon), Qt.rgba(0, 0, 1, 1))
            compare(server.count("/first.png"), 1)
        }

        function test_aMemoryHitShowsAtOnce() {
            server.addImage("/hit.png", "lime", 128, 128)
            const first = createTemporaryObject(iconComponent, root,
                                                { iconUrl: server.url("/hit.png").toString() })
            tryCompare(findChild(first, "remoteImage"), "ready", true, 3000)
            // A second view of the same key finds it decoded: no fade, no request.
            const second = createTemporaryObject(iconComponent, root,
                                                 { iconUrl: server.url("/hit.png").toString() })
            const remote = findChild(second, "remoteImage")
            verify(remote.ready)
            compare(remote.shown, 1)
            compare(server.count("/hit.png"), 1)
        }
    }
}
