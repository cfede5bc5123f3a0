#include "history/RunRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QXmlStreamWriter>

namespace keldrin::history {

QString NewRunId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString TimeText(const QDateTime& time) {
    if (!time.isValid()) return QString();
    // The offset is written out (+00:00 too), so every text carries the station's local time
    // and the moment at once.
    const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    QString text = withOffset.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int offset = withOffset.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    text += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

QDateTime TimeFromText(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

namespace {

QJsonObject toObject(const RunRecord& r) {
    QJsonArray rows;
    for (const RecordedRow& row : r.rows)
        rows.append(QJsonObject{{"number", row.number},
                                {"name", row.name},
                                {"type", row.type},
                                {"status", row.status},
                                {"resent", row.resent},
                                {"realTime", row.realTime}});
    QJsonArray files;
    for (const RecordedFile& f : r.files)
        files.append(
            QJsonObject{{"row", f.row}, {"role", f.role}, {"path", f.path}, {"sha256", f.sha256}});
    QJsonArray summary;
    for (const QByteArray& line : r.summary.split('\n'))
        summary.append(QString::fromLatin1(line.endsWith('\r') ? line.chopped(1) : line));
    if (!r.summary.isEmpty() && r.summary.endsWith('\n')) summary.removeLast();
    return QJsonObject{{"uuid", r.uuid},
                       {"started", TimeText(r.started)},
                       {"ended", TimeText(r.ended)},
                       {"version", r.version},
                       {"station", QJsonObject{{"host", r.host}, {"user", r.user}}},
                       {"port", QJsonObject{{"com", r.com},
                                            {"device", r.device},
                                            {"byId", r.byIdPath},
                                            {"usbSerial", r.usbSerial}}},
                       {"project", QJsonObject{{"path", r.project}, {"sha256", r.projectSha256}}},
                       {"files", files},
                       {"serial", r.serial},
                       {"retest", r.retest},
                       {"rows", rows},
                       {"expectedChecksum", r.expectedChecksum},
                       {"reportedChecksum", r.reportedChecksum},
                       {"summary", summary},
                       {"verdict", r.verdict},
                       {"exitStatus", r.exitStatus}};
}

// Why a row's Status counts as a failure, in words a CI page can show.
QString reasonOf(const QString& status) {
    if (status == QLatin1String("RxNAck"))
        return QStringLiteral("the device answered the refusal text");
    if (status == QLatin1String("Communication Error"))
        return QStringLiteral("no answer came within the row's time-out");
    if (status == QLatin1String("Wrong Answer - Error"))
        return QStringLiteral("the answer did not hold the expected text");
    if (status == QLatin1String("Doing..."))
        return QStringLiteral("the run ended while this row was going");
    if (status.startsWith(QLatin1String("file not")))
        return QStringLiteral("a firmware or checksum file is missing or unreadable");
    return QStringLiteral("the row ended \"%1\"").arg(status);
}

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        return '"' + bytes + '"';
    }
    return bytes;
}

}  // namespace

QByteArray RecordJson(const RunRecord& record) {
    return QJsonDocument(toObject(record)).toJson(QJsonDocument::Indented);
}

QByteArray RecordsJson(const QList<RunRecord>& records) {
    QJsonArray all;
    for (const RunRecord& r : records) all.append(toObject(r));
    return QJsonDocument(all).toJson(QJsonDocument::Indented);
}

bool RecordFromJson(const QByteArray& json, RunRecord& r) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return false;
    const QJsonObject o = doc.object();
    r = RunRecord();
    r.uuid = o.value("uuid").toString();
    r.started = TimeFromText(o.value("started").toString());
    r.ended = TimeFromText(o.value("ended").toString());
    r.version = o.value("version").toString();
    const QJsonObject station = o.value("station").toObject();
    r.host = station.value("host").toString();
    r.user = station.value("user").toString();
    const QJsonObject port = o.value("port").toObject();
    r.com = port.value("com").toInt();
    r.device = port.value("device").toString();
    r.byIdPath = port.value("byId").toString();
    r.usbSerial = port.value("usbSerial").toString();
    const QJsonObject project = o.value("project").toObject();
    r.project = project.value("path").toString();
    r.projectSha256 = project.value("sha256").toString();
    for (const QJsonValue& v : o.value("files").toArray()) {
        const QJsonObject f = v.toObject();
        r.files.append({f.value("row").toInt(), f.value("role").toString(),
                        f.value("path").toString(), f.value("sha256").toString()});
    }
    r.serial = o.value("serial").toString();
    r.retest = o.value("retest").toBool();
    for (const QJsonValue& v : o.value("rows").toArray()) {
        const QJsonObject w = v.toObject();
        r.rows.append({w.value("number").toInt(), w.value("name").toString(),
                       w.value("type").toString(), w.value("status").toString(),
                       w.value("resent").toBool(), w.value("realTime").toString()});
    }
    r.expectedChecksum = o.value("expectedChecksum").toString();
    r.reportedChecksum = o.value("reportedChecksum").toString();
    for (const QJsonValue& v : o.value("summary").toArray())
        r.summary += v.toString().toLatin1() + "\r\n";
    r.verdict = o.value("verdict").toString();
    r.exitStatus = o.value("exitStatus").toInt();
    return !r.uuid.isEmpty();
}

QByteArray RecordJUnit(const RunRecord& r) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    int failures = 0, skipped = 0;
    for (const RecordedRow& row : r.rows) {
        if (row.status.isEmpty())
            ++skipped;
        else if (row.status != QLatin1String("OK") && row.status != QLatin1String("Sent"))
            ++failures;
    }
    const bool notStarted = r.verdict == QLatin1String(VerdictNotStarted);
    // A run that failed on its checksums has no failing row; it still must not read as passed.
    const bool checksumFailure =
        !notStarted && failures == 0 && r.verdict != QLatin1String(VerdictPassed);
    const QString suiteName = QStringLiteral("keldrin.") +
                              (r.serial.isEmpty() ? QStringLiteral("COM%1").arg(r.com) : r.serial);
    const double seconds =
        r.started.isValid() && r.ended.isValid() ? r.started.msecsTo(r.ended) / 1000.0 : 0.0;
    xml.writeStartElement("testsuites");
    xml.writeStartElement("testsuite");
    xml.writeAttribute("name", suiteName);
    xml.writeAttribute("tests", QString::number(r.rows.size() + (checksumFailure || notStarted)));
    xml.writeAttribute("failures", QString::number(failures + checksumFailure));
    xml.writeAttribute("errors", QString::number(notStarted ? 1 : 0));
    xml.writeAttribute("skipped", QString::number(skipped));
    xml.writeAttribute("timestamp", TimeText(r.started));
    xml.writeAttribute("time", QString::number(seconds, 'f', 3));
    xml.writeAttribute("hostname", r.host);
    xml.writeStartElement("properties");
    const QList<std::pair<const char*, QString>> properties{{"uuid", r.uuid},
                                                            {"project", r.project},
                                                            {"port", QString::number(r.com)},
                                                            {"device", r.device},
                                                            {"serial", r.serial},
                                                            {"verdict", r.verdict},
                                                            {"version", r.version},
                                                            {"retest", r.retest ? "yes" : "no"}};
    for (const auto& [name, value] : properties) {
        xml.writeStartElement("property");
        xml.writeAttribute("name", QLatin1String(name));
        xml.writeAttribute("value", value);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    const QString className =
        QStringLiteral("keldrin.") + QString(r.project).section(QLatin1Char('/'), -1);
    for (const RecordedRow& row : r.rows) {
        xml.writeStartElement("testcase");
        xml.writeAttribute("classname", className);
        xml.writeAttribute("name", QStringLiteral("%1 %2").arg(row.number).arg(row.name));
        xml.writeAttribute("time", row.realTime.isEmpty() ? QStringLiteral("0") : row.realTime);
        if (row.status.isEmpty()) {
            xml.writeEmptyElement("skipped");
        } else if (row.status != QLatin1String("OK") && row.status != QLatin1String("Sent")) {
            xml.writeStartElement("failure");
            xml.writeAttribute("type", row.status);
            xml.writeAttribute("message", reasonOf(row.status));
            xml.writeCharacters(QStringLiteral("Row %1 \"%2\" (%3): %4")
                                    .arg(row.number)
                                    .arg(row.name, row.type, row.status));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    if (checksumFailure || notStarted) {
        xml.writeStartElement("testcase");
        xml.writeAttribute("classname", className);
        xml.writeAttribute("name",
                           notStarted ? QStringLiteral("start") : QStringLiteral("checksum"));
        const QList<QByteArray> lines = r.summary.split('\n');
        const QString why =
            lines.size() > 1 ? QString::fromLatin1(lines.at(1).trimmed()) : QString();
        xml.writeStartElement(notStarted ? "error" : "failure");
        xml.writeAttribute("type", notStarted ? QStringLiteral("could not start")
                                              : QStringLiteral("checksum mismatch"));
        xml.writeAttribute("message", notStarted
                                          ? why
                                          : QStringLiteral("expected %1, device %2")
                                                .arg(r.expectedChecksum, r.reportedChecksum));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray RecordsCsv(const QList<RunRecord>& records) {
    QByteArray out =
        "uuid,started,ended,host,user,com,device,project,serial,retest,verdict,exit_status,"
        "expected_checksum,reported_checksum,rows\r\n";
    for (const RunRecord& r : records) {
        const QStringList fields{r.uuid,
                                 TimeText(r.started),
                                 TimeText(r.ended),
                                 r.host,
                                 r.user,
                                 QString::number(r.com),
                                 r.device,
                                 r.project,
                                 r.serial,
                                 r.retest ? QStringLiteral("yes") : QStringLiteral("no"),
                                 r.verdict,
                                 QString::number(r.exitStatus),
                                 r.expectedChecksum,
                                 r.reportedChecksum,
                                 QString::number(r.rows.size())};
        QList<QByteArray> cells;
        for (const QString& f : fields) cells.append(csvField(f));
        out += cells.join(',') + "\r\n";
    }
    return out;
}

}  // namespace keldrin::history
