/*
 * Answers Qt's question of which proxy a request goes through, from the process environment.
 * queryProxy() gets the choice for the request's scheme, lets bypasses() hold the host against the
 * exclusion list, and passes the proxy text on to fromText(). Nothing is kept between calls.
 */
#include "EnvironmentProxy.h"

#include <QUrl>
#include <zembrot/proxy.h>

namespace EnvironmentProxy {

bool bypasses(QStringView host, QStringView noProxy) {
  QString name = host.toString().toLower();
  // Brackets go from both sides of the comparison, so that "[::1]" and "::1" are the same host.
  if (name.startsWith('[') && name.endsWith(']')) name = name.mid(1, name.size() - 2);
  if (name.endsWith('.')) name.chop(1);
  for (QStringView entry : noProxy.split(u',')) {
    QString item = entry.trimmed().toString().toLower();
    if (item == u"*") return true;
    if (item.startsWith('[') && item.endsWith(']')) item = item.mid(1, item.size() - 2);
    while (item.startsWith('.')) item.remove(0, 1);
    if (item.endsWith('.')) item.chop(1);
    // An entry left empty, as between two commas, would otherwise equal an empty host name.
    if (item.isEmpty()) continue;
    // The added dot keeps the match to whole labels: "example.org" covers "img.example.org" but
    // not "myexample.org".
    if (name == item || name.endsWith(u'.' + item)) return true;
  }
  return false;
}

QNetworkProxy fromText(const QString& text) {
  // Without a scheme, "localhost:8080" would parse with "localhost" as the scheme and no host.
  QUrl url(text.contains(u"://") ? text : QStringLiteral("http://") + text);
  if (!url.isValid() || url.host().isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  QString scheme = url.scheme().toLower();
  auto type = scheme.startsWith(u"socks") ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
  QNetworkProxy proxy(type, url.host(), static_cast<quint16>(url.port(1080)));
  if (!url.userName().isEmpty()) {
    proxy.setUser(url.userName(QUrl::FullyDecoded));
    proxy.setPassword(url.password(QUrl::FullyDecoded));
  }
  return proxy;
}

}  // namespace EnvironmentProxy

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
  QString scheme = query.url().scheme();
  if (scheme.isEmpty()) scheme = query.protocolTag();
  zembrot::ProxyChoice choice =
      zembrot::proxy_from_environment(scheme.toStdString(), zembrot::process_environment);
  if (!choice.proxy) return {QNetworkProxy(QNetworkProxy::NoProxy)};
  if (choice.no_proxy &&
      EnvironmentProxy::bypasses(query.peerHostName(), QString::fromStdString(*choice.no_proxy)))
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
  return {EnvironmentProxy::fromText(QString::fromStdString(*choice.proxy))};
}
