#pragma once
// Proxies for the image requests by the same environment rules as the engine's requests.
//
// Debian's Qt asks libproxy, which ignores ALL_PROXY and sends https through http_proxy
// when https_proxy is unset; the pipeline's own factory reads HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY and NO_PROXY in either case instead, at each request.

#include <QNetworkProxyFactory>
#include <QStringView>

class EnvironmentProxyFactory final : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

namespace EnvironmentProxy {

// Whether `host` is on a NO_PROXY list: comma-separated names, "*" for every host; a name
// matches itself and its subdomains, with or without a leading dot; case is ignored.
bool bypasses(QStringView host, QStringView noProxy);

// A proxy from its environment form ("host:port", "http://host:port", "socks5://…");
// the port defaults to 1080, as curl's does.
QNetworkProxy fromText(const QString& text);

}  // namespace EnvironmentProxy
