#pragma once
// The real sign-in peers the application's tests use: a bundle with the kit's keys for an
// API address, oauth2-mock-server from tests/peers on loopback (through the kit's peer
// script), the browser's redirect from its authorize page, and the pages the kit asked a
// browser to open.

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZembrotAccountKit.h"

inline FakeBundle signInBundle(const std::string& api) {
  FakeBundle bundle;
  bundle.set("ZembrotAPIURL", api)
      .set("ZembrotProductID", "pello")
      .set("ZembrotOAuthClientID", "pello-desktop")
      .set("ZembrotOAuthRedirectURI", "zembrot-pello:/oauth/callback");
  return bundle;
}

// oauth2-mock-server from tests/peers on 127.0.0.1, through the kit's peer script; it
// prints "listening <port>" and one "issued {...}" line per token answer.
class AuthorizationServer {
 public:
  AuthorizationServer() {
    const QString root = QString(pelloAppTestDir()) + "/../..";
    process_.start("node", {root + "/kit/tests/peers/oauth_peer.cjs", root + "/tests/peers",
                            "com.zembrot.kit.pello-app-test"});
  }
  ~AuthorizationServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  // The rest of the next line that starts with `prefix`; "missing" when the peer is not
  // installed, none when it ended or stayed silent.
  std::optional<QString> line(const QString& prefix) {
    QDeadlineTimer deadline(30'000);
    for (;;) {
      while (process_.canReadLine()) {
        QString text = QString::fromUtf8(process_.readLine()).trimmed();
        if (text.startsWith("missing")) return "missing";
        if (text.startsWith(prefix)) return text.mid(prefix.size());
      }
      if (deadline.hasExpired() || !process_.waitForReadyRead(deadline.remainingTime()))
        return std::nullopt;
    }
  }

 private:
  QProcess process_;
};

// The browser's part without a browser: the authorize page's redirect, not followed.
inline QString redirectFrom(const std::string& page) {
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(QString::fromStdString(page)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  if (!finished.wait(10'000)) return {};
  return QString::fromUtf8(reply->rawHeader("Location"));
}

// The pages the kit asked the browser to open.
struct OpenedPages {
  std::mutex lock;
  std::vector<std::string> urls;
  bool opens = true;

  BrowserOpener opener(const std::shared_ptr<OpenedPages>& self) {
    return [self](const std::string& url) {
      std::lock_guard guard(self->lock);
      self->urls.push_back(url);
      return self->opens;
    };
  }
  std::optional<std::string> first() {
    std::lock_guard guard(lock);
    if (urls.empty()) return std::nullopt;
    return urls.front();
  }
};

