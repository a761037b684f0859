// The account model against a kit whose completions the test controls, and the engine's
// token provider answering from the kit's thread.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

#include "TestSuites.h"
#include "AccountModel.h"
#include "TestSupport.h"

namespace {

using State = AccountModel::SignInState;

AccountKitError kitError(AccountKitError::Kind kind, std::string text) {
  return AccountKitError{kind, std::move(text)};
}

class FakeTokenRequest final : public pello::TokenRequest {
 public:
  bool gone = false;
  std::promise<std::pair<std::optional<std::string>, std::thread::id>> answer;
  int completions = 0;
  void complete(std::optional<std::string> token) override {
    ++completions;
    answer.set_value({std::move(token), std::this_thread::get_id()});
  }
  bool abandoned() const override { return gone; }
};

}  // namespace

class AccountModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void signInAndOut_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("success: the session shows before signIn answers true") << "success";
    QTest::newRow("the kit's cancelled (browser closed) is a failure, logged") << "kit-cancelled";
    QTest::newRow("our Cancel reads idle") << "our-cancel";
    QTest::newRow("a late end of a replaced sign-in changes nothing") << "second";
    QTest::newRow("no kit: false, nothing changes") << "no-kit";
    QTest::newRow("a failing sign-out still re-syncs to no session") << "sign-out";
    QTest::newRow("a failed session read counts as no session") << "read-fails";
  }

  void signInAndOut() {
    QFETCH(QString, case_);
    auto kit = std::make_shared<FakeAccountKit>();
    TestLogSink log;
    QStringList events;
    std::optional<bool> answer;

    if (case_ == "no-kit") {
      AccountModel model(nullptr, QUrl("http://127.0.0.1:5173"));
      QSignalSpy states(&model, &AccountModel::signInStateChanged);
      model.signIn([&](bool signedIn) { answer = signedIn; });
      QCOMPARE(answer, std::optional<bool>(false));
      QCOMPARE(states.count(), 0);
      QCOMPARE(model.signInState(), State::idle);
      QVERIFY(!model.signInTask());
      model.signOut();
      QVERIFY(!model.hasSession());
      QVERIFY(!model.provider()->session().signedIn);
      return;
    }

    AccountModel model(kit, QUrl("http://127.0.0.1:5173"));
    QCOMPARE(model.signInState(), State::idle);
    QVERIFY(!model.hasSession());
    connect(&model, &AccountModel::hasSessionChanged, this,
            [&] { events << QString("session:%1").arg(model.hasSession()); });
    auto signIn = [&] {
      model.signIn([&](bool signedIn) {
        answer = signedIn;
        events << QString("answer:%1").arg(signedIn);
      });
    };

    if (case_ == "success") {
      signIn();
      QCOMPARE(events, (QStringList{"session:1", "answer:1"}));
      QCOMPARE(model.signInState(), State::idle);
      QVERIFY(!model.signInTask());
      QVERIFY(model.provider()->session().signedIn);
      QVERIFY(log.lines().empty());
    } else if (case_ == "kit-cancelled") {
      kit->signInResult =
          std::unexpected(kitError(AccountKitError::Kind::cancelled, "the window was closed"));
      signIn();
      QCOMPARE(model.signInState(), State::failed);
      QCOMPARE(answer, std::optional<bool>(false));
      QCOMPARE(log.lines(),
               std::vector<std::string>{"Sign-in didn't finish: the window was closed"});
      QCOMPARE(log.entries()[0].level, zembrot::kit::LogLevel::info);
    } else if (case_ == "our-cancel") {
      kit->holdSignIn = true;
      signIn();
      QCOMPARE(model.signInState(), State::waiting);
      QVERIFY(model.signInTask());
      model.cancelSignIn();
      QCOMPARE(kit->cancels, 1);
      QCOMPARE(model.signInState(), State::idle);
      QVERIFY(!model.signInTask());
      QCOMPARE(answer, std::optional<bool>(false));
      QCOMPARE(log.lines(), std::vector<std::string>{"Sign-in didn't finish: cancelled"});
    } else if (case_ == "second") {
      kit->holdSignIn = true;
      kit->lateCancel = true;
      signIn();
      const auto first = model.signInTask();
      signIn();
      const auto second = model.signInTask();
      QVERIFY(first && second && first != second);
      QVERIFY(second->generation() > first->generation());
      QVERIFY(kit->pending[0]->cancelled);
      QCOMPARE(model.signInState(), State::waiting);
      // The first one's end arrives late: neither the state nor the task moves.
      kit->finish(0, std::unexpected(kitError(AccountKitError::Kind::cancelled, "cancelled")));
      QCOMPARE(model.signInState(), State::waiting);
      QCOMPARE(model.signInTask(), second);
      // The same holds for a late failure of another kind.
      kit->finish(0, std::unexpected(kitError(AccountKitError::Kind::failed, "x")));
      QCOMPARE(model.signInState(), State::waiting);
      // Cancel still reaches the running one.
      model.cancelSignIn();
      QVERIFY(kit->pending[1]->cancelled);
      QCOMPARE(model.signInState(), State::idle);
      kit->finish(1, std::unexpected(kitError(AccountKitError::Kind::cancelled, "cancelled")));
      QCOMPARE(model.signInState(), State::idle);
      QCOMPARE(log.lines().size(), 2u);  // one line for every error that arrived
    } else if (case_ == "sign-out") {
      kit->signedIn = true;
      model.syncProvider();
      QVERIFY(model.hasSession());
      QVERIFY(model.provider()->session().signedIn);
      kit->signOutResult =
          std::unexpected(kitError(AccountKitError::Kind::failed, "revocation failed"));
      bool done = false;
      model.signOut([&] { done = true; });
      QVERIFY(done);
      QCOMPARE(kit->signOuts, 1);
      QVERIFY(!model.hasSession());
      QVERIFY(!model.provider()->session().signedIn);
      QVERIFY(log.lines().empty());
    } else if (case_ == "read-fails") {
      kit->signedIn = true;
      model.syncProvider();
      QVERIFY(model.hasSession());
      kit->signedIn = std::unexpected(kitError(AccountKitError::Kind::failed, "locked"));
      model.syncProvider();
      QVERIFY(!model.hasSession());
      QVERIFY(!model.provider()->session().signedIn);
    }
  }

  void provider_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("no session: none, the kit is not asked") << "signed-out";
    QTest::newRow("a session: the kit's token, from the kit's thread") << "token";
    QTest::newRow("a kit failure: none") << "kit-error";
    QTest::newRow("an abandoned request: no kit call") << "abandoned";
    QTest::newRow("no kit: none") << "no-kit";
  }

  void provider() {
    QFETCH(QString, case_);
    auto kit = std::make_shared<FakeAccountKit>();
    kit->token = "tok-1";
    KitAccountProvider provider(case_ == "no-kit" ? nullptr : kit);
    QCOMPARE(provider.deviceId(), std::nullopt);
    provider.setSession({case_ != "signed-out"});
    if (case_ == "kit-error") kit->token.reset();

    auto request = std::make_shared<FakeTokenRequest>();
    request->gone = case_ == "abandoned";
    auto future = request->answer.get_future();
    provider.accessToken(request);
    if (case_ == "abandoned") {
      QCOMPARE(kit->tokenCalls(), 0);
      QCOMPARE(request->completions, 0);
      return;
    }
    // The main thread waits without running its event loop: an answer that needed it
    // would never come.
    QVERIFY(future.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    auto [token, thread] = future.get();
    kit->joinTokenThreads();
    if (case_ == "token") {
      QCOMPARE(token, std::optional<std::string>("tok-1"));
      QVERIFY(thread != std::this_thread::get_id());
      QCOMPARE(kit->tokenThreads(), std::vector<std::thread::id>{thread});
    } else {
      QCOMPARE(token, std::nullopt);
    }
    QCOMPARE(kit->tokenCalls(), case_ == "token" || case_ == "kit-error" ? 1 : 0);
  }
};

PELLO_TEST_GUILESS_MAIN(AccountModelTest)
#include "account_model_test.moc"
