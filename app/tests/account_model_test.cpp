// The account model against a kit whose completions the test controls, the engine's
// token provider answering from the kit's thread, and the application's real kit signing
// in through the single-instance channel against a real authorization server.

#include <zembrot/kit/web_authenticators.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "TestSuites.h"
#include "AccountModel.h"
#include "ImageServer.h"
#include "InstanceSupport.h"
#include "PelloEnvironment.h"
#include "SingleInstance.h"
#include "AuthPeers.h"
#include "TestSupport.h"
#include "ZembrotAccountKit.h"

namespace {

using State = AccountModel::SignInState;

AccountKitError kitError(AccountKitError::Kind kind, std::string text) {
  return AccountKitError{kind, std::move(text)};
}

// A token request that carries its answer across threads: `complete` runs on whichever thread the
// kit answers from, and the promise hands the token and that thread's id to the waiting test. A
// promise takes one value, so a second completion would throw.
class FakeTokenRequest final : public pello::TokenRequest {
 public:
  // What `abandoned` answers. It is a plain bool without a lock, so a test sets it before handing
  // the request over.
  bool gone = false;
  std::promise<std::pair<std::optional<std::string>, std::thread::id>> answer;
  int completions = 0;
  void complete(std::optional<std::string> token) override {
    ++completions;
    answer.set_value({std::move(token), std::this_thread::get_id()});
  }
  bool abandoned() const override { return gone; }
};

// Looks the thread up by name, so it can't tell whose kit it belongs to. A test has to see one
// kit's thread end before this says something about the next kit.
bool kitThreadRuns() { return std::ranges::count(threadNames(), "pello-kit") > 0; }

}  // namespace

class AccountModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test forgets the patterns after each test function, so they are set again here, before
  // every row. The pattern matches any text: one unexpected Qt warning fails the row.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // The row's name states what is expected; the short key picks the branch in `signInAndOut`.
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

  // Drives the model over the fake kit without running the event loop. Whatever a branch expects
  // must therefore have happened by the time the call returns, or by the time `finish` delivers a
  // held answer.
  void signInAndOut() {
    QFETCH(QString, case_);
    auto kit = std::make_shared<FakeAccountKit>();
    TestLogSink log;
    QStringList events;
    std::optional<bool> answer;

    // This row needs its own model, built on a null kit. The answer is still called, with false
    // and at once, and the spy shows that the state doesn't even pass through waiting on the way.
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

    // Declared after `events` and `answer`, so it is destroyed before them: the callbacks given to
    // it hold references to both.
    AccountModel model(kit, QUrl("http://127.0.0.1:5173"));
    QCOMPARE(model.signInState(), State::idle);
    QVERIFY(!model.hasSession());
    // Session changes and answers go into the same list, which keeps their relative order. Two
    // separate flags would show that both happened but not which came first.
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
      // A caller that acts on the answer may read the session straight away, so the session has to
      // change first.
      QCOMPARE(events, (QStringList{"session:1", "answer:1"}));
      QCOMPARE(model.signInState(), State::idle);
      QVERIFY(!model.signInTask());
      QVERIFY(model.provider()->session().signedIn);
      QVERIFY(log.lines().empty());
    } else if (case_ == "kit-cancelled") {
      // The kit reports a cancel that the model didn't ask for. That ends in failed, where the
      // same kind of end after `cancelSignIn` leaves idle.
      kit->signInResult =
          std::unexpected(kitError(AccountKitError::Kind::cancelled, "the window was closed"));
      signIn();
      QCOMPARE(model.signInState(), State::failed);
      QCOMPARE(answer, std::optional<bool>(false));
      QCOMPARE(log.lines(),
               std::vector<std::string>{"Sign-in didn't finish: the window was closed"});
      // A closed window is logged as information, not as an error. Entry 0 exists, since the
      // comparison above would have left the test otherwise.
      QCOMPARE(log.entries()[0].level, zembrot::kit::LogLevel::info);
    } else if (case_ == "our-cancel") {
      // Holds the fake's answer back, which leaves time to see the waiting state and its task.
      kit->holdSignIn = true;
      signIn();
      QCOMPARE(model.signInState(), State::waiting);
      QVERIFY(model.signInTask());
      // One call does it all: the kit is told to cancel, the task is dropped, the state returns to
      // idle and the caller hears false.
      model.cancelSignIn();
      QCOMPARE(kit->cancels, 1);
      QCOMPARE(model.signInState(), State::idle);
      QVERIFY(!model.signInTask());
      QCOMPARE(answer, std::optional<bool>(false));
      QCOMPARE(log.lines(), std::vector<std::string>{"Sign-in didn't finish: cancelled"});
    } else if (case_ == "second") {
      kit->holdSignIn = true;
      // With this the fake only marks a cancelled sign-in and leaves its end to `finish`, so the
      // test can deliver that end after a newer sign-in has begun.
      kit->lateCancel = true;
      signIn();
      const auto first = model.signInTask();
      signIn();
      const auto second = model.signInTask();
      // The second call replaces the first without a `cancelSignIn` in between. Its task is a new
      // object with a higher generation, and the kit has been told to cancel the one before.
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
      // `pending` is in the order the sign-ins began, so index 1 is the second. The state is idle
      // before the kit has ended it, and the end delivered below leaves it so.
      QVERIFY(kit->pending[1]->cancelled);
      QCOMPARE(model.signInState(), State::idle);
      kit->finish(1, std::unexpected(kitError(AccountKitError::Kind::cancelled, "cancelled")));
      QCOMPARE(model.signInState(), State::idle);
      QCOMPARE(log.lines().size(), 2u);  // one line for every error that arrived
    } else if (case_ == "sign-out") {
      // Puts a session in the kit behind the model's back; the model learns of it when
      // `syncProvider` reads the kit.
      kit->signedIn = true;
      model.syncProvider();
      QVERIFY(model.hasSession());
      QVERIFY(model.provider()->session().signedIn);
      // The kit fails to revoke, yet the caller's `done` runs, the model and its provider both
      // drop the session, and nothing is logged.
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
      // The value is a bool or an error. Starting from a session that was shown, an unreadable one
      // must take it away and not leave the old answer standing.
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

  // Tests the provider by itself, with no model around it: a request goes in, and the answer comes
  // back through the request's promise.
  void provider() {
    QFETCH(QString, case_);
    auto kit = std::make_shared<FakeAccountKit>();
    kit->token = "tok-1";
    KitAccountProvider provider(case_ == "no-kit" ? nullptr : kit);
    QCOMPARE(provider.deviceId(), std::nullopt);
    // All rows but "signed-out" have a session. The none expected of "no-kit" and "kit-error" thus
    // comes from the kit's side and not from a missing session.
    provider.setSession({case_ != "signed-out"});
    if (case_ == "kit-error") kit->token.reset();

    auto request = std::make_shared<FakeTokenRequest>();
    request->gone = case_ == "abandoned";
    auto future = request->answer.get_future();
    provider.accessToken(request);
    if (case_ == "abandoned") {
      // Checked before the wait below, which would run out its five seconds: an abandoned request
      // is dropped without being completed.
      QCOMPARE(kit->tokenCalls(), 0);
      QCOMPARE(request->completions, 0);
      return;
    }
    // The main thread waits without running its event loop: an answer that needed it
    // would never come.
    QVERIFY(future.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    auto [token, thread] = future.get();
    // The fake's threads are joined before its records of them are read.
    kit->joinTokenThreads();
    if (case_ == "token") {
      QCOMPARE(token, std::optional<std::string>("tok-1"));
      QVERIFY(thread != std::this_thread::get_id());
      // The thread that completed the request is the one the kit answered on, so the provider
      // passes the token on without a hop to another thread.
      QCOMPARE(kit->tokenThreads(), std::vector<std::thread::id>{thread});
    } else {
      QCOMPARE(token, std::nullopt);
    }
    // The kit is asked once where there is a session and a kit, even if it then fails. With either
    // missing, the provider answers none by itself.
    QCOMPARE(kit->tokenCalls(), case_ == "token" || case_ == "kit-error" ? 1 : 0);
  }

  // Builds a kit from each bundle and checks the outcome by its type, by its presence and by its
  // thread. No sign-in is started.
  void makeAccountKitGivesTheRealKitOnlyWithTheKitsKeys() {
    QTemporaryDir home;
    const std::filesystem::path folder = home.path().toStdString();
    struct Case {
      const char* name;
      FakeBundle bundle;
      bool sandboxed;
      bool real;
    };
    // A complete bundle less one key, so this key alone decides the outcome.
    FakeBundle noRedirect = signInBundle("http://127.0.0.1:9");
    noRedirect.dictionary.erase("ZembrotOAuthRedirectURI");
    FakeBundle outside = signInBundle("https://api.example");
    outside.set("ZembrotPelloTeamID", "TEAM1")
        .set("ZembrotPelloUpdateKeys", plistKeys({{"p", "ed25519", "k"}}));
    for (const Case& c : {Case{"every key, sandboxed", signInBundle("http://127.0.0.1:9"), true, true},
                          Case{"every key, real folders", outside, false, true},
                          Case{"no redirect address", noRedirect, true, false},
                          Case{"none of the keys", FakeBundle{}, true, false}}) {
      std::vector<std::string> arguments{"zembrot-pello"};
      if (c.sandboxed) arguments.insert(arguments.end(), {"--sandbox", folder.string()});
      auto environment = PelloEnvironment::current(arguments, {}, c.bundle, folder, folder);
      // Makes sure the row runs in the mode its name claims before the kit is judged.
      QCOMPARE(environment.sandboxRoot.has_value(), c.sandboxed);
      auto kit = environment.makeAccountKit(c.bundle, std::make_shared<zembrot::kit::CallbackSource>());
      // The cast gives null both for no kit and for a kit of another type. The next check tells
      // them apart: where no kit is expected, another type would pass here and fail there.
      QVERIFY2(bool(dynamic_cast<ZembrotAccountKit*>(kit.get())) == c.real, c.name);
      QVERIFY2(bool(kit) == c.real, c.name);
      QVERIFY2(kitThreadRuns() == c.real, c.name);
      // The kit's thread must end with the kit. One left running would also make the next row's
      // `kitThreadRuns` true for the wrong reason.
      kit.reset();
      QVERIFY2(noThreadNamed("pello-kit"), c.name);
    }
  }

  void signingInThroughTheRealKit_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("the browser's redirect comes back through a second copy: signed in")
        << "browser";
    QTest::newRow("Cancel while the browser is open: idle") << "cancel";
    QTest::newRow("Cancel while the token answer is held: the request ends, idle") << "cancel-token";
    QTest::newRow("a callback of another sign-in (wrong state): failed") << "forged";
    QTest::newRow("no browser could open the page: failed") << "no-browser";
  }

  // One process plays both copies of the application. The kit opens a page, `forward` sends the
  // redirect as a second copy would, the first copy's channel puts it into `callbacks`, and the
  // kit reads it there and answers the model.
  void signingInThroughTheRealKit() {
    QFETCH(QString, case_);
    std::optional<AuthorizationServer> server;
    std::string api = "http://127.0.0.1:9";  // never reached unless a code comes back
    if (case_ == "browser") {
      server.emplace();
      auto listening = server->line("listening ");
      // An absent optional differs from "missing" too, so a server that didn't start passes this
      // line and gets its own message from the next.
      QVERIFY2(listening != "missing", "oauth2-mock-server is not installed: run scripts/install-deps");
      QVERIFY2(listening.has_value(), "the authorization server did not start");
      api = "http://127.0.0.1:" + listening->toStdString();
    }
    // A token endpoint that holds its answer far longer than the test waits.
    std::optional<ImageServer> tokens;
    if (case_ == "cancel-token") {
      tokens.emplace();
      // The answer is held for 600 seconds and the test waits 20 at most, so an end that comes in
      // time can only be the cancel's work.
      tokens->add("/api/auth/oauth2/token", {.body = "{}", .contentType = "application/json",
                                             .cacheControl = {}, .delayMs = 600'000});
      api = "http://127.0.0.1:" + std::to_string(tokens->port());
    }

    QTemporaryDir sandbox, runtime;
    const std::filesystem::path folder = sandbox.path().toStdString();
    FakeBundle bundle = signInBundle(api);
    auto environment = PelloEnvironment::current({"zembrot-pello", "--sandbox", folder.string()},
                                                 {}, bundle, folder, folder);
    SingleInstance first(runtime.path(), "zembrot-pello");
    // The claim comes before any forwarding: a second copy needs a first one listening in the same
    // runtime folder.
    QCOMPARE(first.claim({"zembrot-pello"}, false), SingleInstance::Outcome::first);
    auto callbacks = std::make_shared<zembrot::kit::CallbackSource>();
    first.forwardCallbacks(callbacks);
    auto pages = std::make_shared<OpenedPages>();
    pages->opens = case_ != "no-browser";
    // Gets the same callback source that the channel feeds. With another one, a forwarded redirect
    // would not reach this kit.
    auto kit = environment.makeAccountKit(bundle, callbacks, pages->opener(pages));
    QVERIFY(dynamic_cast<ZembrotAccountKit*>(kit.get()));

    TestLogSink log;
    AccountModel model(kit, environment.accountsURL);
    std::optional<bool> answer;
    model.signIn([&](bool signedIn) { answer = signedIn; });
    // Read before the event loop has run. Even "no-browser" must be waiting here, since its
    // failure is expected only later.
    QCOMPARE(model.signInState(), State::waiting);
    // Runs the event loop until the page has been asked for; the lines below take its address out
    // of the optional.
    QTRY_VERIFY(pages->first().has_value());
    QVERIFY(pages->first()->starts_with(api + "/api/auth/oauth2/authorize?"));

    // A failed QVERIFY in here returns from the lambda alone. The row is marked as failed, but the
    // test's body goes on.
    auto forward = [&](const QString& uri) {
      QVERIFY(forwardAsSecondCopy(runtime.path(), "zembrot-pello", {"zembrot-pello", uri}));
    };
    // What the branches expect: failed, unless a branch says idle, and an empty reason for no log
    // line at all.
    std::string reason;
    State ending = State::failed;
    if (case_ == "browser") {
      QString redirect = redirectFrom(*pages->first());
      QVERIFY2(redirect.startsWith("zembrot-pello:/oauth/callback?"), qPrintable(redirect));
      forward(redirect);
      ending = State::idle;
    } else if (case_ == "cancel") {
      model.cancelSignIn();
      QCOMPARE(model.signInState(), State::idle);
      ending = State::idle;
      reason = "AuthError.cancelled";
    } else if (case_ == "cancel-token") {
      const QUrlQuery page(QUrl(QString::fromStdString(*pages->first())));
      // The state is taken from the opened page, or the kit would refuse the callback as it does
      // the forged one. The code can be any text, because the token endpoint holds its answer.
      forward("zembrot-pello:/oauth/callback?code=C&state=" + page.queryItemValue("state"));
      // Cancelling before the request is out would end the sign-in a step earlier, with the reason
      // of the "cancel" row. Seeing the request arrive pins the cancel to the token step.
      QTRY_COMPARE_WITH_TIMEOUT(tokens->count("/api/auth/oauth2/token"), 1, 20'000);
      model.cancelSignIn();
      QCOMPARE(model.signInState(), State::idle);
      ending = State::idle;
      reason = "AuthError.network(cancelled)";
    } else if (case_ == "forged") {
      forward("zembrot-pello:/oauth/callback?code=x&state=y");
      reason = "AuthError.stateMismatch";
    } else {
      reason = "AuthError.browserUnavailable";
    }
    // The kit answers once its request has ended: a request Cancel didn't reach would
    // hold it for the token request's whole minute.
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20'000);
    QCOMPARE(*answer, case_ == "browser");
    QCOMPARE(model.hasSession(), case_ == "browser");
    // Compared after the kit's late answer: the error that a cancelled sign-in ends with must not
    // turn idle into failed.
    QCOMPARE(model.signInState(), ending);
    QVERIFY(!model.signInTask());
    if (reason.empty())
      QVERIFY(log.lines().empty());
    else
      QCOMPARE(log.lines(), std::vector<std::string>{"Sign-in didn't finish: " + reason});

    if (case_ == "browser") {
      // The engine's token comes from the kit's client: the one the server issued.
      auto issued = server->line("issued ");
      QVERIFY(issued.has_value());
      QString token = QJsonDocument::fromJson(issued->toUtf8()).object()["access_token"].toString();
      QVERIFY(!token.isEmpty());
      auto request = std::make_shared<FakeTokenRequest>();
      auto future = request->answer.get_future();
      model.provider()->accessToken(request);
      // Waits without the event loop, as in `provider`, so the real kit also has to answer from
      // its own thread.
      QVERIFY(future.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
      auto [answered, thread] = future.get();
      QCOMPARE(answered, std::optional<std::string>(token.toStdString()));
      QVERIFY(thread != std::this_thread::get_id());
    }

    // Quit: the kit's thread is gone, and a token asked for afterwards is none at once.
    QVERIFY(kitThreadRuns());
    // The model was given this kit as well, so the thread is ended by an explicit stop and not by
    // letting go of a pointer.
    kit->stop();
    QVERIFY(noThreadNamed("pello-kit"));
    // The outer optional tells whether the callback ran, the inner one whether it brought a token.
    // It has to be filled on return, as there is no kit thread left to answer later.
    std::optional<std::optional<std::string>> late;
    kit->accessToken([&](std::optional<std::string> token) { late = std::move(token); });
    QVERIFY(late.has_value());
    QCOMPARE(*late, std::nullopt);
  }
};

PELLO_TEST_GUILESS_MAIN(AccountModelTest)
#include "account_model_test.moc"
