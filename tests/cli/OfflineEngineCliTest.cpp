#include "samples/SampleShoot.h"
#include "support/FakeAIServer.h"
#include "support/Fixtures.h"
#include "support/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

using namespace fixtures;

TEST(OfflineEngineCli, TheServiceRunsOnItsOwnAndStopsOnRequest) {
    QProcess service;
    const QString program = QFileInfo(cliPath()).dir().filePath(QStringLiteral("vitrino-local-ai"));
    service.start(program, {});
    ASSERT_TRUE(service.waitForReadyRead(30000));
    const QString url = QString::fromUtf8(service.readLine()).trimmed();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/api/v3/chat/completions$"))
                    .match(url)
                    .hasMatch())
        << url.toStdString();
    TempDir home, dir;
    writeJpeg(dir / "a.jpg", 320, 240);
    const auto run = runCli({"chat", QString::fromStdString((dir / "a.jpg").string()), "--prompt", "tri",
                             "--base-url", url, "--engine", "remote"},
                            isolatedEnvironment(QString::fromStdString(home.path().string()), "any"));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(run.stdoutText.contains(QStringLiteral("artifact")));
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 0);
}

TEST(OfflineEngineCli, WithTheSwitchOnNothingIsSentToTheConfiguredService) {
    TempDir home, dir;
    FakeAIServer server;
    server.setHandler([](const FakeAIServer::Request&) { return FakeAIServer::chat("展板文字"); });
    // What the window stored: an endpoint on a recording server, a key, and the switch on.
    const QString h = QString::fromStdString(home.path().string());
    {
        QSettings preferences(h + "/config/Vitrino/Vitrino.conf", QSettings::IniFormat);
        preferences.setValue("ai.baseURL", server.url());
        preferences.setValue("ai.apiKey", "sk-stored");
        preferences.setValue("ai.modelID", "vision-1");
        preferences.setValue("ai.useOfflineEngine", true);
    }
    const auto env = isolatedEnvironment(h, "sk-from-the-environment");
    const QString shoot = QString::fromStdString((dir / "shoot").string());
    samples::makeSampleShoot(dir / "shoot", 1, 7);
    writeJpeg(dir / "wall.jpg", 320, 240);
    const QString wall = QString::fromStdString((dir / "wall.jpg").string());

    const auto check = [&](const QStringList& args, const QString& notice) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const auto run = runCli(args, env, 600000);
        EXPECT_EQ(run.exitCode, 0) << run.stdoutText.toStdString() << run.stderrText.toStdString();
        EXPECT_TRUE(unstamped(run.stdoutText).contains(notice)) << run.stdoutText.toStdString();
    };
    const QString offline = QStringLiteral("使用本机离线引擎（不上传照片）");
    check({"ocr", wall}, offline);
    check({"organize", shoot}, offline);
    QString exhibit;
    for (const QFileInfo& entry : QDir(shoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (entry.fileName().startsWith("1 ")) exhibit = entry.absoluteFilePath();
    ASSERT_FALSE(exhibit.isEmpty());
    check({"name", exhibit}, offline);
    // A base URL for one run does not override the switch; the run says so.
    check({"ocr", wall, "--base-url", server.url()},
          "已开启本机离线引擎（不上传照片），不使用 --base-url；要使用 AI 接口，请加 --engine remote");
    EXPECT_EQ(server.requests().size(), 0u);

    // Only an explicit choice reaches the service, and its log names it.
    check({"ocr", wall, "--engine", "remote"},
          "使用 AI 接口：" + QUrl(server.url()).authority() + "（模型 vision-1）");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer sk-from-the-environment");
}
