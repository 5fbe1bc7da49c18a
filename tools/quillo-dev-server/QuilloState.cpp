/*
 * Holds the whole state of a development server in memory and answers three kinds of request from
 * it: a Mac's API calls, the pages that Mac opens, and dev calls that fill the queue and set
 * switches. A page visit yields a one-time code, connect trades it for a device token, and that
 * token opens the other API calls. A text moves from enqueue through claim to report. Lapsed
 * leases and ended pauses are worked out on demand against the shared now(), so methods call
 * expireLeases or pausedNow before they rely on either.
 */
#include "QuilloState.h"

#include "CheckInBody.h"
#include "ConnectBody.h"
#include "ContactKey.h"
#include "CopyBatchBody.h"
#include "Pages.h"
#include "PauseBody.h"
#include "ReportBody.h"
#include "StrictReader.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

namespace {

const QString signedOutPath = QStringLiteral("/mac/signed-out");

DevAnswer signedOut() {
    return DevAnswer::refusal(
        401, QStringLiteral("SIGNED_OUT"),
        QStringLiteral("This Mac is no longer connected to Quillo. Sign in again from Wickly."));
}

DevAnswer badDevRequest(const QString& message) {
    return DevAnswer::refusal(400, QStringLiteral("DEV_BAD_REQUEST"), message);
}

// Times leave the server in UTC to the whole second, so a text due at 09:00:00.750 is shown as
// 09:00:00Z.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

// A dev API field of the wanted JSON type, or the type's default when absent.
std::optional<QString> devString(const QJsonObject& object, const QString& key, QString& problem) {
    const QJsonValue value = object.value(key);
    // Null counts as absent, so the caller's value_or default applies to both.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    // A wrong type still returns a value, an empty string, so callers must look at problem before
    // they trust the result. Several calls may share one problem; the last bad field is the one
    // named.
    if (!value.isString()) problem = key + QStringLiteral(" is not a string");
    return value.toString();
}

}  // namespace

// randomCode draws from options_.random, so options_ has to be initialized before salt_. The order
// of declaration in the class decides that, not the order of this list.
QuilloState::QuilloState(QUrl base, Options options)
    : base_(std::move(base)),
      options_(options),
      salt_(randomCode(16)),
      look_{{QStringLiteral("appearance"), QStringLiteral("light")},
            {QStringLiteral("darkLook"), QStringLiteral("midnight")}} {
    // setLimits starts from these same two defaults once the limits have been removed, so change
    // both places together.
    limits_ = QJsonObject{{QStringLiteral("dailyLimit"), 500}, {QStringLiteral("paceSeconds"), 0}};
}

QDateTime QuilloState::defaultClock() {
    return QDateTime::currentDateTimeUtc();
}

quint32 QuilloState::defaultRandom(quint32 bound) {
    return QRandomGenerator::system()->bounded(bound);
}

// All due times, leases, pauses and day counts are measured on this clock. advanceClock moves it
// by raising the offset, which lets hours pass in a test without waiting.
QDateTime QuilloState::now() const {
    return options_.clock().addSecs(clockOffsetSeconds_);
}

// Draws each character separately from 62 letters and digits. options_.random must return a number
// below its bound, or the lookup runs past the alphabet; a fixed source there makes every code
// repeatable.
QString QuilloState::randomCode(int length) const {
    static const QString alphabet =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString code;
    for (int i = 0; i < length; ++i)
        code += alphabet.at(options_.random(static_cast<quint32>(alphabet.size())));
    return code;
}

// A UUID's form, 8-4-4-4-12 lowercase hex digits, every digit drawn.
QString QuilloState::randomLeaseId() const {
    static const char digits[] = "0123456789abcdef";
    QString id;
    id.reserve(36);
    for (int i = 0; i < 32; ++i) {
        // The hyphen goes in before digits 8, 12, 16 and 20, which gives the groups 8-4-4-4-12
        // and, with 32 digits and 4 hyphens, the 36 characters reserved.
        if (i == 8 || i == 12 || i == 16 || i == 20) id += u'-';
        id += QLatin1Char(digits[options_.random(16)]);
    }
    return id;
}

Device* QuilloState::deviceOf(const QString& token) {
    // Signing out clears a device's token but keeps the device, so without this test an empty
    // token would match the first signed-out one.
    if (token.isEmpty()) return nullptr;
    for (auto& [id, device] : devices_) {
        if (device.token == token) return &device;
    }
    return nullptr;
}

QueuedText* QuilloState::textOf(const QString& id) {
    for (QueuedText& text : texts_) {
        if (text.id == id) return &text;
    }
    return nullptr;
}

// Nothing runs on a timer: a lapsed lease stays in place until some request calls this. It must
// come before any code that reads claimed or queued states, or a text whose Mac went silent would
// still look taken.
void QuilloState::expireLeases() {
    const QDateTime at = now();
    for (QueuedText& text : texts_) {
        // A lease that ends exactly now has already lapsed.
        if (text.status != QueuedText::Status::claimed || text.leaseUntil > at) continue;
        text.step(at, QStringLiteral("lease-expired"), {{QStringLiteral("leaseId"), text.leaseId}});
        // The old id is kept so that report can tell a late report from one with a wrong lease. It
        // has to be saved before leaseId is cleared.
        text.expiredLeases.append(text.leaseId);
        text.leaseId.clear();
        text.leaseUntil = {};
        // claims went up when the text was claimed, so it already includes the lease that just
        // lapsed. With maxClaims at 3, a lapse on the first or second claim queues the text again
        // and a lapse on the third abandons it.
        if (text.claims >= options_.maxClaims) {
            text.status = QueuedText::Status::abandoned;
            text.step(at, QStringLiteral("abandoned"),
                      {{QStringLiteral("reason"),
                        QStringLiteral("its lease ran out %1 times").arg(options_.maxClaims)}});
        } else {
            text.status = QueuedText::Status::queued;
        }
    }
}

// Ends a timed pause when its moment has come, so it changes state as well as reading it. Call it
// before using paused_ or pausedUntil_ directly. A pause with no valid end lasts until someone
// lifts it.
bool QuilloState::pausedNow() {
    if (paused_ && pausedUntil_.isValid() && pausedUntil_ <= now()) {
        paused_ = false;
        pausedUntil_ = {};
    }
    return paused_;
}

// Days turn over on the server's clock, at midnight of whatever time zone now() carries, which is
// UTC with the default clock.
int QuilloState::claimedToday() const {
    const auto today = claimsByDay_.find(now().date());
    return today == claimsByDay_.end() ? 0 : today->second;
}

// Collects queued texts that are due, earliest first, cut to what the daily limit still allows. It
// ignores pause and hold, which claim tests for itself, so check-in can report a count even while
// sending is paused. The pointers lead into texts_, so changes made through them change the queue.
std::vector<QueuedText*> QuilloState::readyTexts() {
    std::vector<QueuedText*> ready;
    const QDateTime at = now();
    for (QueuedText& text : texts_) {
        if (text.status == QueuedText::Status::queued && text.dueAt <= at) ready.push_back(&text);
    }
    // The stable sort keeps texts with the same due time in the order they were queued.
    std::stable_sort(ready.begin(), ready.end(), [](auto* a, auto* b) { return a->dueAt < b->dueAt; });
    // With a limit of 500, 498 claims today and 5 texts due, 2 are returned. When limits_ is unset
    // the allowance is 0, so nothing is ready.
    const int allowed =
        limits_ ? static_cast<int>(limits_->value(QStringLiteral("dailyLimit")).toInteger()) - claimedToday()
                : 0;
    // The allowance turns negative when the limit is lowered below today's claims, for example 100
    // after 120 claims gives -20. Clamping at 0 keeps that from becoming a huge size in resize.
    if (static_cast<int>(ready.size()) > std::max(allowed, 0)) ready.resize(std::max(allowed, 0));
    return ready;
}

// One check in state needs_you is enough. A device that has not checked in yet has no checks and
// so needs nothing.
bool QuilloState::needsYou(const Device& device) const {
    const QJsonObject checks = device.lastCheckIn.value(QStringLiteral("checks")).toObject();
    for (const QJsonValue& check : checks) {
        if (check.toObject().value(QStringLiteral("state")) == QStringLiteral("needs_you")) return true;
    }
    return false;
}

// Builds the summary that both checkIn and macPage show. The headline names only the strongest
// condition, in the order paused, held, needs attention, texts ready, nothing waiting, so a paused
// Mac with a failing check reads as paused.
QJsonObject QuilloState::menu(const Device& device) {
    // Called before pausedUntil_ is read below, so a pause that has just ended is not announced.
    const bool paused = pausedNow();
    const int ready = static_cast<int>(readyTexts().size());
    QString headline;
    if (paused)
        headline = pausedUntil_.isValid()
                       ? QStringLiteral("Sending is paused until %1.").arg(timeText(pausedUntil_))
                       : QStringLiteral("Sending is paused.");
    else if (held_)
        headline = QStringLiteral("Quillo is holding this Mac's texts for now.");
    else if (needsYou(device))
        headline = QStringLiteral("This Mac needs your attention before it can send.");
    else if (ready > 0)
        headline = QStringLiteral("Connected. %1 ready to go out.")
                       .arg(ready == 1 ? QStringLiteral("1 text") : QStringLiteral("%1 texts").arg(ready));
    else
        headline = QStringLiteral("Connected. Nothing waiting to go out.");

    const QDate today = now().date();
    int sent = 0, failed = 0, waiting = 0;
    const QueuedText* next = nullptr;
    for (const QueuedText& text : texts_) {
        if (!text.settled()) {
            ++waiting;
            // The strict comparison leaves the earlier queued text in place when two are due
            // together. Texts due later and texts already claimed count as well, as long as they
            // are not settled.
            if (!next || text.dueAt < next->dueAt) next = &text;
        } else if (text.reportedAt.isValid() && text.reportedAt.date() == today) {
            (text.status == QueuedText::Status::sent ? sent : failed) += 1;
        }
    }
    QJsonObject menu{
        {QStringLiteral("headline"), headline},
        {QStringLiteral("today"),
         QStringLiteral("Today: %1 sent, %2 failed, %3 waiting.").arg(sent).arg(failed).arg(waiting)},
        {QStringLiteral("needsYou"), needsYou(device)},
    };
    if (next) {
        menu.insert(QStringLiteral("next"), QJsonObject{{QStringLiteral("at"), timeText(next->dueAt)},
                                                        {QStringLiteral("name"), next->name},
                                                        {QStringLiteral("from"), next->from},
                                                        {QStringLiteral("words"), next->words}});
    }
    return menu;
}

// Derives a version from the contact keys themselves, so there is no counter to keep up. Sorting
// and removing duplicates make it depend on the set alone: adding the same contact twice, or
// adding contacts in another order, leaves it unchanged.
QString QuilloState::contactsVersion() const {
    QStringList keys;
    for (const Contact& contact : contacts_)
        keys.append(contact.key);
    keys.sort();
    keys.removeDuplicates();
    // The salt is part of the digest, so a new salt also gives a new version and Macs are sent
    // hashes made with it.
    const QByteArray digest =
        QCryptographicHash::hash((salt_ + u'|' + keys.join(u',')).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("v-") + QString::fromLatin1(digest.toHex().left(12));
}

// Sends salted hashes in place of the keys, with the salt needed to compute the same hashes for
// comparison. Two contacts that share a key yield one hash.
QJsonObject QuilloState::contactsAnswer() const {
    QStringList hashes;
    for (const Contact& contact : contacts_)
        hashes.append(ContactKey::hash(salt_, contact.key));
    hashes.removeDuplicates();
    return QJsonObject{{QStringLiteral("version"), contactsVersion()},
                       {QStringLiteral("salt"), salt_},
                       {QStringLiteral("hashes"), QJsonArray::fromStringList(hashes)}};
}

// Compares normalized keys, not the handles as written, so two spellings that ContactKey maps to
// one key match. With no contacts on the account the answer is always false.
bool QuilloState::involvesContact(const QJsonObject& message) const {
    QStringList handles = message.value(QStringLiteral("handles")).toVariant().toStringList();
    if (message.value(QStringLiteral("from")).isString())
        handles.append(message.value(QStringLiteral("from")).toString());
    for (const QString& handle : handles) {
        const auto key = ContactKey::of(handle);
        // A handle that yields no key cannot match, but the message's other handles still may.
        if (!key) continue;
        for (const Contact& contact : contacts_) {
            if (contact.key == *key) return true;
        }
    }
    return false;
}

// --- The Mac's API -------------------------------------------------------------------------

DevAnswer QuilloState::connect(const QByteArray& bytes) {
    auto body = ConnectBody::read(bytes);
    if (!body) return DevAnswer::broken(body.error());
    // Both halves must fit: the connect code finds the pairing and the one-time code, handed out
    // only in connectPage's redirect, must equal the stored one. A wrong one-time code leaves the
    // pairing in place, so the right one still works.
    const auto pairing = pairings_.find(body->code);
    if (pairing == pairings_.end() || pairing->second != body->oneTime) {
        return DevAnswer::refusal(404, QStringLiteral("CONNECT_CODE_UNKNOWN"),
                                  QStringLiteral("This connection code has expired or was already used. "
                                                 "Start again from Wickly."));
    }
    Device device;
    device.id = QStringLiteral("mac-%1").arg(nextDeviceNumber_++);
    // The name is read before both entries are erased. Erasing them is what makes a connection
    // code good for one use.
    device.name = pairingNames_[body->code];
    device.token = randomCode(40);
    pairings_.erase(body->code);
    pairingNames_.erase(body->code);
    devices_[device.id] = device;
    return DevAnswer::data(
        QJsonObject{{QStringLiteral("token"), device.token}, {QStringLiteral("deviceId"), device.id}});
}

// The token is tested before the body, so a signed-out Mac is told to sign in again even when its
// body is malformed. A body that fails to read changes nothing.
DevAnswer QuilloState::checkIn(const QString& token, const QByteArray& bytes) {
    Device* device = deviceOf(token);
    if (!device) return signedOut();
    auto body = CheckInBody::read(bytes);
    if (!body) return DevAnswer::broken(body.error());
    expireLeases();
    const QDateTime at = now();
    device->lastSeen = at;
    ++device->checkIns;
    // Each check-in replaces the previous one whole. needsYou reads the checks from here, so this
    // must be stored before menu is built below.
    device->lastCheckIn = QJsonObject{
        {QStringLiteral("appVersion"), body->appVersion},
        {QStringLiteral("macosVersion"), body->macosVersion},
        {QStringLiteral("name"), body->name},
        {QStringLiteral("number"), body->number ? QJsonValue(*body->number) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("checks"), body->checks},
        {QStringLiteral("contactsVersion"),
         body->contactsVersion ? QJsonValue(*body->contactsVersion) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("pictures"), body->pictures},
    };
    for (const QString& guid : body->delivered) {
        // A delivery is matched by the guid in the text's own report and only among texts this
        // device sent, so one Mac cannot mark another's text as delivered.
        auto text = std::find_if(texts_.begin(), texts_.end(), [&](const QueuedText& text) {
            return text.status == QueuedText::Status::sent && text.deviceId == device->id && text.report &&
                   text.report->value(QStringLiteral("guid")) == guid;
        });
        if (text == texts_.end()) {
            // A guid that fits no sent text is not refused. It is kept for the state dump, and the
            // rest of the check-in goes on.
            unknownDelivered_.append(QJsonObject{{QStringLiteral("guid"), guid},
                                                 {QStringLiteral("device"), device->id},
                                                 {QStringLiteral("at"), timeText(at)}});
        } else if (!text->deliveredAt.isValid()) {
            text->deliveredAt = at;
            text->step(at, QStringLiteral("delivered"), {{QStringLiteral("guid"), guid}});
        }
    }

    // pausedNow runs first in this list, and braces evaluate left to right, so a pause that is
    // over is already cleared when menu and the pausedUntil test below look at it.
    QJsonObject answer{
        {QStringLiteral("paused"), pausedNow()},
        {QStringLiteral("held"), held_},
        {QStringLiteral("copying"), copying_},
        {QStringLiteral("ready"), static_cast<int>(readyTexts().size())},
        {QStringLiteral("menu"), menu(*device)},
        {QStringLiteral("appearance"), look_},
        {QStringLiteral("checkInSeconds"), options_.checkInSeconds},
    };
    if (paused_ && pausedUntil_.isValid())
        answer.insert(QStringLiteral("pausedUntil"), timeText(pausedUntil_));
    if (limits_) answer.insert(QStringLiteral("limits"), *limits_);
    // A device that has copied before continues from its own watermark. The account-wide start
    // date is offered only to a device without one.
    if (copying_ && device->copyWatermark)
        answer.insert(QStringLiteral("copyFrom"), *device->copyWatermark);
    else if (copying_ && !copySince_.isEmpty())
        answer.insert(QStringLiteral("copySince"), copySince_);
    // The contact list is sent only when the Mac's version differs. A Mac that gave no version
    // also counts as different, so its first check-in brings the list.
    if (!contacts_.empty() && body->contactsVersion != contactsVersion())
        answer.insert(QStringLiteral("contacts"), contactsAnswer());
    if (body->wantWindowCode) {
        const QString code = randomCode(32);
        // The code is tied to the device id, so openWindow can start a session without seeing the
        // device token.
        windowCodes_[code] = device->id;
        answer.insert(QStringLiteral("windowCode"), code);
    }
    return DevAnswer::data(answer);
}

// Leases a batch of ready texts to the calling Mac. Each gets a new lease id that the Mac must
// give back in its report before the lease ends; otherwise expireLeases takes the text back.
DevAnswer QuilloState::claim(const QString& token, const QByteArray& bytes) {
    Device* device = deviceOf(token);
    if (!device) return signedOut();
    auto reader = StrictReader::parse(bytes);
    if (!reader) return DevAnswer::broken(reader.error());
    if (auto fault = reader->finish({})) return DevAnswer::broken(*fault);
    expireLeases();
    QJsonArray claimed;
    // While paused or held the answer is still a success, only with an empty list.
    if (!pausedNow() && !held_) {
        const QDateTime at = now();
        auto ready = readyTexts();
        // The batch cap comes after the daily limit: with 12 texts allowed and a claimBatch of 5,
        // the first 5 by due time go out and the rest stay queued.
        if (static_cast<int>(ready.size()) > options_.claimBatch) ready.resize(options_.claimBatch);
        for (QueuedText* text : ready) {
            text->status = QueuedText::Status::claimed;
            text->deviceId = device->id;
            text->leaseId = randomLeaseId();
            // A lease length set on the text wins over the server's default.
            text->leaseUntil = at.addSecs(text->leaseSeconds.value_or(options_.leaseSeconds));
            text->claims += 1;
            // The daily limit counts claims, not sent texts. A text that is claimed, returned and
            // claimed again on the same day uses up two.
            claimsByDay_[at.date()] += 1;
            text->step(at, QStringLiteral("claimed"),
                       {{QStringLiteral("leaseId"), text->leaseId},
                        {QStringLiteral("device"), device->id},
                        {QStringLiteral("until"), timeText(text->leaseUntil)}});
            QJsonObject record{{QStringLiteral("id"), text->id},
                               {QStringLiteral("number"), text->handle},
                               {QStringLiteral("words"), text->words},
                               {QStringLiteral("service"), text->service},
                               {QStringLiteral("leaseId"), text->leaseId}};
            if (text->picture) record.insert(QStringLiteral("picture"), *text->picture);
            claimed.append(record);
        }
    }
    return DevAnswer::data(QJsonObject{{QStringLiteral("texts"), claimed}});
}

// Accepts the outcome of a leased text, once. The refusals run from most to least specific, so the
// error code tells the Mac why its report came to nothing. All of them precede the first change,
// so a refused report leaves the text as it was.
DevAnswer QuilloState::report(const QString& token, const QString& textId, const QByteArray& bytes) {
    Device* device = deviceOf(token);
    if (!device) return signedOut();
    auto body = ReportBody::read(bytes);
    if (!body) return DevAnswer::broken(body.error());
    expireLeases();
    QueuedText* text = textOf(textId);
    if (!text)
        return DevAnswer::refusal(404, QStringLiteral("TEXT_UNKNOWN"),
                                  QStringLiteral("There is no text %1.").arg(textId));
    // A returned text has no report stored, so it passes here and can be claimed and reported
    // again later.
    if (text->report)
        return DevAnswer::refusal(409, QStringLiteral("ALREADY_REPORTED"),
                                  QStringLiteral("Text %1 was already reported.").arg(textId));
    // This comes before the claimed test because an expired text is queued, abandoned or claimed
    // anew by now. The later tests would answer NOT_CLAIMED or LEASE_MISMATCH and hide that the
    // report was simply late.
    if (text->expiredLeases.contains(body->leaseId))
        return DevAnswer::refusal(
            409, QStringLiteral("LEASE_EXPIRED"),
            QStringLiteral("The lease on text %1 ran out before this report.").arg(textId));
    if (text->status != QueuedText::Status::claimed || text->deviceId != device->id)
        return DevAnswer::refusal(409, QStringLiteral("NOT_CLAIMED"),
                                  QStringLiteral("Text %1 is not claimed by this Mac.").arg(textId));
    if (body->leaseId != text->leaseId)
        return DevAnswer::refusal(409, QStringLiteral("LEASE_MISMATCH"),
                                  QStringLiteral("That is not the lease on text %1.").arg(textId));
    // The picture part of a report must agree with the text: it is refused when the text has no
    // picture and required when a text with one was sent. For other outcomes it may be left out.
    if (body->picture && !text->picture)
        return DevAnswer::broken(
            {QStringLiteral("PICTURE_NOT_ASKED"),
             QStringLiteral("picture is reported for text %1, which has none").arg(textId)});
    if (!body->picture && text->picture && body->outcome == u"sent")
        return DevAnswer::broken(
            {QStringLiteral("PICTURE_MISSING"),
             QStringLiteral("picture is missing from the report on text %1, which was sent and has one")
                 .arg(textId)});

    const QDateTime at = now();
    QJsonObject received = QJsonDocument::fromJson(bytes).object();
    QJsonObject detail = received;
    // The Mac's own time is renamed to reportedAt, so that it is not mistaken for the server time
    // passed to step.
    detail.remove(QStringLiteral("at"));
    detail.insert(QStringLiteral("reportedAt"), received.value(QStringLiteral("at")));
    // A return gives the text back undone. Its due time is unchanged, so the next claim can take
    // it at once if the daily limit allows.
    if (body->outcome == u"returned") {
        text->status = QueuedText::Status::queued;
        text->leaseId.clear();
        text->leaseUntil = {};
        text->step(at, QStringLiteral("returned"), detail);
    } else {
        text->status = body->outcome == u"sent"     ? QueuedText::Status::sent
                       : body->outcome == u"failed" ? QueuedText::Status::failed
                                                    : QueuedText::Status::notIMessage;
        // Setting report closes the text to further reports. checkIn later looks up the guid in it
        // to match deliveries.
        text->report = received;
        text->reportedAt = at;
        text->leaseUntil = {};
        text->step(at, QStringLiteral("reported"), detail);
    }
    return DevAnswer::data(QJsonObject{{QStringLiteral("state"), QueuedText::word(text->status)},
                                       {QStringLiteral("held"), held_}});
}

DevAnswer QuilloState::copies(const QString& token, const QByteArray& bytes) {
    Device* device = deviceOf(token);
    if (!device) return signedOut();
    auto body = CopyBatchBody::read(bytes);
    if (!body) return DevAnswer::broken(body.error());
    // Every message is tested before any is stored, so one message without a contact refuses the
    // batch and leaves nothing half copied.
    for (size_t i = 0; i < body->messages.size(); ++i) {
        if (!involvesContact(body->messages[i]))
            return DevAnswer::broken(
                {QStringLiteral("NOT_A_CONTACT"),
                 QStringLiteral("messages[%1] involves no contact of this account").arg(i)});
    }
    for (QJsonObject message : body->messages) {
        message.insert(QStringLiteral("device"), device->id);
        // Keyed by guid, so a message sent again replaces the earlier copy instead of adding a
        // second.
        copiedMessages_[message.value(QStringLiteral("guid")).toString()] = message;
    }
    device->copied += static_cast<int>(body->messages.size());
    // The watermark only moves forward. An older batch that arrives late is stored, but does not
    // make the next check-in ask for messages already copied.
    device->copyWatermark = std::max(device->copyWatermark.value_or(body->watermark), body->watermark);
    return DevAnswer::data(QJsonObject{{QStringLiteral("watermark"), *device->copyWatermark}});
}

// The pause belongs to the account, not the device: one Mac's request stops claims for every Mac.
DevAnswer QuilloState::pause(const QString& token, const QByteArray& bytes) {
    if (!deviceOf(token)) return signedOut();
    auto body = PauseBody::read(bytes);
    if (!body) return DevAnswer::broken(body.error());
    const QDateTime at = now();
    if (!body->until) {
        paused_ = false;
        pausedUntil_ = {};
    } else if (*body->until == u"hour") {
        paused_ = true;
        pausedUntil_ = at.addSecs(3600);
    } else {
        // The next 8 in the morning, by this server's local clock.
        QDateTime morning(at.toLocalTime().date(), QTime(8, 0));
        // At 07:30 local time the pause ends at 08:00 today; at 08:00 exactly or later it ends
        // tomorrow. Adding a day instead of 86400 seconds keeps the end at 8 when the clocks
        // change overnight.
        if (morning <= at) morning = morning.addDays(1);
        paused_ = true;
        pausedUntil_ = morning.toUTC();
    }
    return DevAnswer::data(QJsonObject{
        {QStringLiteral("paused"), paused_},
        {QStringLiteral("pausedUntil"),
         pausedUntil_.isValid() ? QJsonValue(timeText(pausedUntil_)) : QJsonValue(QJsonValue::Null)}});
}

bool QuilloState::knows(const QString& token) const {
    return !token.isEmpty() && std::any_of(devices_.begin(), devices_.end(),
                                           [&](const auto& entry) { return entry.second.token == token; });
}

// Gives the signed-out refusal whether or not the token was known, so signing out twice looks the
// same both times. The device stays, since texts still refer to it by id.
DevAnswer QuilloState::signOut(const QString& token) {
    if (Device* device = deviceOf(token)) device->token.clear();
    return signedOut();
}

// --- Pages ---------------------------------------------------------------------------------

DevAnswer QuilloState::connectPage(const QString& code, const QString& name) {
    static const QRegularExpression connectCode(QStringLiteral("^[0-9A-Za-z]{32}$"));
    if (!connectCode.match(code).hasMatch()) {
        DevAnswer answer =
            DevAnswer::html(Pages::problem(QStringLiteral("This connection link is not valid.")), 400);
        answer.violation = WireFault{QStringLiteral("WIRE_FORMAT"),
                                     QStringLiteral("code \"%1\" is not 32 letters and digits").arg(code)};
        return answer;
    }
    if (name.isEmpty()) {
        DevAnswer answer =
            DevAnswer::html(Pages::problem(QStringLiteral("This connection link has no Mac name.")), 400);
        answer.violation =
            WireFault{QStringLiteral("WIRE_FORMAT"), QStringLiteral("name is missing or empty")};
        return answer;
    }
    // This stand-in approves at once, as if the user had signed in and confirmed.
    const QString oneTime = randomCode(24);
    // Opening the page again with the same code replaces the earlier one-time code, so only the
    // latest redirect can be used to connect.
    pairings_[code] = oneTime;
    pairingNames_[code] = name;
    return DevAnswer::redirect(QStringLiteral("quillomac://connected?code=") + oneTime);
}

// Trades a window code from checkIn for a session cookie. The code works once; an unknown or used
// one leads to the signed-out page.
DevAnswer QuilloState::openWindow(const QString& code, const QString& next) {
    const auto window = windowCodes_.find(code);
    if (window == windowCodes_.end() || !devices_.contains(window->second))
        return DevAnswer::redirect(base_.resolved(QUrl(signedOutPath)).toString());
    const QString session = randomCode(32);
    sessions_[session] = window->second;
    // Erasing ends the iterator, so the device id is copied into sessions_ first.
    windowCodes_.erase(window);
    // Only paths that begin with /mac/ are followed; anything else, an empty next included, opens
    // today's page.
    const QString page = next.startsWith(QStringLiteral("/mac/")) ? next : QStringLiteral("/mac/today");
    // The path is joined to the base as plain text, so the base must not end in a slash. The same
    // holds for the picture links made in enqueue.
    DevAnswer answer = DevAnswer::redirect(base_.toString() + page);
    answer.headers.emplace_back(
        "Set-Cookie", ("quillo_session=" + session + "; Path=/; HttpOnly; SameSite=Lax").toStdString());
    return answer;
}

DevAnswer QuilloState::macPage(const QString& path, const QString& session) {
    // This page must answer before the session test. A visitor without a session is redirected
    // here, so asking for a session would redirect without end.
    if (path == signedOutPath) return DevAnswer::html(Pages::signedOut());
    static const QStringList pages = {QStringLiteral("/mac/today"), QStringLiteral("/mac/setup"),
                                      QStringLiteral("/mac/settings")};
    if (!pages.contains(path))
        return DevAnswer::html(Pages::problem(QStringLiteral("There is no such page.")), 404);
    const auto signedIn = sessions_.find(session);
    if (signedIn == sessions_.end() || !devices_.contains(signedIn->second))
        return DevAnswer::redirect(base_.toString() + signedOutPath);
    // Leases are settled first so that the menu counts match what a claim would find.
    expireLeases();
    Device& device = devices_.at(signedIn->second);
    ++device.pagesServed;
    // Dropping the first five characters turns /mac/today into today.
    return DevAnswer::html(Pages::macPage(path.mid(5), device.toJson(), menu(device), look_));
}

DevAnswer QuilloState::dashboard() {
    return DevAnswer::html(Pages::dashboard(toJson()));
}

// Any name gets the same small image, so a test can invent picture names freely.
DevAnswer QuilloState::picture(const QString& name) const {
    if (name.isEmpty())
        return DevAnswer::refusal(404, QStringLiteral("NO_PICTURE"), QStringLiteral("No picture named."));
    return DevAnswer{200, pictureBytes(), "image/png"};
}

const QByteArray& QuilloState::pictureBytes() {
    // A 1 x 1 PNG in the house violet.
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNoNXwFAAMrAaYF5ZSmAAAAAElFTkSuQmCC");
    return png;
}

// --- Dev API -------------------------------------------------------------------------------

DevAnswer QuilloState::enqueue(const QJsonValue& value) {
    // A single text may be given without an array around it. Texts are gathered in made and joined
    // to the queue only when all have passed, so one bad entry adds none and uses up no ids.
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
    std::vector<QueuedText> made;
    for (const QJsonValue& item : list) {
        if (!item.isObject()) return badDevRequest(QStringLiteral("a text is not an object"));
        const QJsonObject object = item.toObject();
        QString problem;
        QueuedText text;
        text.handle = devString(object, QStringLiteral("handle"), problem).value_or(QString());
        text.words = devString(object, QStringLiteral("words"), problem).value_or(QString());
        text.service = devString(object, QStringLiteral("service"), problem).value_or(QStringLiteral("auto"));
        text.name = devString(object, QStringLiteral("name"), problem).value_or(text.handle);
        text.from = devString(object, QStringLiteral("from"), problem).value_or(QStringLiteral("Quillo"));
        // Tested before the handle, because a handle of the wrong type comes back empty and would
        // otherwise be reported as missing.
        if (!problem.isEmpty()) return badDevRequest(problem);
        if (text.handle.isEmpty()) return badDevRequest(QStringLiteral("a text needs a handle"));
        if (!QStringList{"imessage", "sms", "auto"}.contains(text.service))
            return badDevRequest(QStringLiteral("service is one of imessage, sms, auto"));
        // Without dueInSeconds the text is due now. A negative value puts it in the past, which
        // moves it ahead of others in the queue.
        text.dueAt = now().addSecs(object.value(QStringLiteral("dueInSeconds")).toInteger(0));
        const QJsonValue lease = object.value(QStringLiteral("leaseSeconds"));
        if (!lease.isUndefined()) {
            // toInteger gives 0 for a number with a fraction, so 1.5 differs from its integer and
            // is refused. An explicit null is refused too, unlike a null picture.
            if (!lease.isDouble() || lease.toDouble() != lease.toInteger() || lease.toInteger() < 1 ||
                lease.toInteger() > 86'400)
                return badDevRequest(QStringLiteral("leaseSeconds is a whole number of seconds, 1 to 86400"));
            text.leaseSeconds = static_cast<int>(lease.toInteger());
        }
        const QJsonValue picture = object.value(QStringLiteral("picture"));
        if (picture.isString()) {
            const QString name = picture.toString();
            // Percent-encoding keeps the name within one path segment: a/b.png becomes a%2Fb.png.
            // The size stated is that of the image picture serves for every name.
            text.picture =
                QJsonObject{{QStringLiteral("url"), base_.toString() + QStringLiteral("/dev/pictures/") +
                                                        QString::fromUtf8(QUrl::toPercentEncoding(name))},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("bytes"), static_cast<qint64>(pictureBytes().size())}};
        } else if (picture.isObject()) {
            const QJsonObject given = picture.toObject();
            if (!given.value(QStringLiteral("url")).isString() ||
                !given.value(QStringLiteral("name")).isString())
                return badDevRequest(QStringLiteral("picture needs url and name"));
            // An object keeps its own url, which may point anywhere, and may state its own size.
            // Without one, the built-in image's size is used.
            text.picture =
                QJsonObject{{QStringLiteral("url"), given.value(QStringLiteral("url"))},
                            {QStringLiteral("name"), given.value(QStringLiteral("name"))},
                            {QStringLiteral("bytes"),
                             given.value(QStringLiteral("bytes")).toInteger(pictureBytes().size())}};
        } else if (!picture.isUndefined() && !picture.isNull()) {
            return badDevRequest(
                QStringLiteral("picture is a file name or an object with url, name and bytes"));
        }
        made.push_back(std::move(text));
    }
    QJsonArray ids;
    const QDateTime at = now();
    for (QueuedText& text : made) {
        text.id = QStringLiteral("t%1").arg(nextTextNumber_++);
        text.step(at, QStringLiteral("queued"));
        // The id is noted before the text is moved away, after which it can no longer be read.
        ids.append(text.id);
        texts_.push_back(std::move(text));
    }
    return DevAnswer::json(QJsonObject{{QStringLiteral("ids"), ids}});
}

// Adds to the contacts already there, all or none. A contact without a name goes by its handle.
// The changed set gives a new contacts version, so each Mac receives the list at its next
// check-in.
DevAnswer QuilloState::addContacts(const QJsonValue& value) {
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
    std::vector<Contact> made;
    for (const QJsonValue& item : list) {
        const QJsonObject object = item.toObject();
        const QString handle = object.value(QStringLiteral("handle")).toString();
        const auto key = ContactKey::of(handle);
        if (!key) return badDevRequest(QStringLiteral("\"%1\" cannot be a contact's handle").arg(handle));
        made.push_back(Contact{object.value(QStringLiteral("name")).toString(handle), handle, *key});
    }
    contacts_.insert(contacts_.end(), made.begin(), made.end());
    return DevAnswer::json(contactsAnswer());
}

DevAnswer QuilloState::setPause(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    if (!object.value(QStringLiteral("paused")).isBool())
        return badDevRequest(QStringLiteral("paused is a boolean"));
    paused_ = object.value(QStringLiteral("paused")).toBool();
    // The old end is dropped first; otherwise a new open-ended pause would stop when the previous
    // one was due to end.
    pausedUntil_ = {};
    if (paused_ && object.contains(QStringLiteral("forSeconds")))
        pausedUntil_ = now().addSecs(object.value(QStringLiteral("forSeconds")).toInteger());
    return DevAnswer::json(QJsonObject{{QStringLiteral("paused"), paused_}});
}

DevAnswer QuilloState::setHold(const QJsonValue& value) {
    if (!value.toObject().value(QStringLiteral("held")).isBool())
        return badDevRequest(QStringLiteral("held is a boolean"));
    held_ = value.toObject().value(QStringLiteral("held")).toBool();
    return DevAnswer::json(QJsonObject{{QStringLiteral("held"), held_}});
}

DevAnswer QuilloState::setLook(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    // Any words pass: a look the Mac does not know is a case worth trying.
    for (const QString& key : {QStringLiteral("appearance"), QStringLiteral("darkLook")}) {
        // A key that is absent keeps its current value, and keys other than these two are ignored.
        if (object.contains(key)) look_.insert(key, object.value(key));
    }
    return DevAnswer::json(look_);
}

// Changes the limits one by one: with 500 and 0 in force, giving only paceSeconds 30 leaves 500
// and 30. Only dailyLimit affects the queue here; paceSeconds is just passed on to the Mac.
DevAnswer QuilloState::setLimits(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    // An explicit null removes the limits altogether. Check-in then leaves them out, and
    // readyTexts allows nothing until limits are set again.
    if (object.contains(QStringLiteral("limits")) && object.value(QStringLiteral("limits")).isNull()) {
        limits_.reset();
        return DevAnswer::json(QJsonObject{{QStringLiteral("limits"), QJsonValue::Null}});
    }
    QJsonObject limits = limits_.value_or(
        QJsonObject{{QStringLiteral("dailyLimit"), 500}, {QStringLiteral("paceSeconds"), 0}});
    for (const QString& key : {QStringLiteral("dailyLimit"), QStringLiteral("paceSeconds")}) {
        if (object.contains(key)) limits.insert(key, object.value(key).toInteger());
    }
    limits_ = limits;
    return DevAnswer::json(QJsonObject{{QStringLiteral("limits"), limits}});
}

// Device watermarks stay as they are, so a new since date has no effect on a Mac that has already
// copied something.
DevAnswer QuilloState::setCopying(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    if (object.contains(QStringLiteral("copying")))
        copying_ = object.value(QStringLiteral("copying")).toBool();
    if (object.contains(QStringLiteral("since")))
        copySince_ = object.value(QStringLiteral("since")).toString();
    return DevAnswer::json(
        QJsonObject{{QStringLiteral("copying"), copying_}, {QStringLiteral("since"), copySince_}});
}

DevAnswer QuilloState::advanceClock(const QJsonValue& value) {
    const QJsonValue seconds = value.toObject().value(QStringLiteral("seconds"));
    // The fallback of -1 makes text, a missing value and fractions such as 1.5 fail along with
    // negative numbers, so the clock cannot be moved back.
    if (!seconds.isDouble() || seconds.toInteger(-1) < 0)
        return badDevRequest(QStringLiteral("seconds is a whole number, 0 or more"));
    clockOffsetSeconds_ += seconds.toInteger();
    // Steps add up: 60 and then 30 puts the clock 90 seconds ahead. Leases passed over on the way
    // lapse here at once, without waiting for a Mac to call.
    expireLeases();
    return DevAnswer::json(QJsonObject{{QStringLiteral("now"), timeText(now())}});
}

// Ends tokens, browser sessions and unused window codes together, so no page can be opened on an
// old one. The devices remain, and the count covers all of them, including any signed out before.
DevAnswer QuilloState::signOutAll() {
    for (auto& [id, device] : devices_)
        device.token.clear();
    sessions_.clear();
    windowCodes_.clear();
    return DevAnswer::json(QJsonObject{{QStringLiteral("signedOut"), static_cast<int>(devices_.size())}});
}

DevAnswer QuilloState::seed(const QJsonObject& seed) {
    using Step = DevAnswer (QuilloState::*)(const QJsonValue&);
    // Each section goes through the same method as its dev call, so a seed obeys the same rules.
    // They run in the order of this table, whatever the order in the seed.
    const std::pair<const char*, Step> sections[] = {
        {"contacts", &QuilloState::addContacts}, {"texts", &QuilloState::enqueue},
        {"pause", &QuilloState::setPause},       {"hold", &QuilloState::setHold},
        {"look", &QuilloState::setLook},         {"limits", &QuilloState::setLimits},
        {"copying", &QuilloState::setCopying},
    };
    for (const auto& [key, step] : sections) {
        if (!seed.contains(QLatin1String(key))) continue;
        DevAnswer answer = (this->*step)(seed.value(QLatin1String(key)));
        // The first refusal ends the seeding and is returned as it is. Sections applied before it
        // stay applied.
        if (answer.status != 200) return answer;
    }
    // The salt may come after the contacts because only their keys are stored. Hashes and version
    // are computed when asked for, so contacts seeded above use the new salt as well.
    if (seed.contains(QStringLiteral("salt"))) salt_ = seed.value(QStringLiteral("salt")).toString();
    return DevAnswer::json(QJsonObject{{QStringLiteral("seeded"), true}});
}

void QuilloState::countViolation(const QString& method, const QString& path, const WireFault& fault) {
    violations_.append(QJsonObject{{QStringLiteral("at"), timeText(now())},
                                   {QStringLiteral("method"), method},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("code"), fault.code},
                                   {QStringLiteral("message"), fault.message}});
}

// Dumps the state for the dashboard page. It is not const, because it first lets overdue leases
// lapse and ends a pause that is over.
QJsonObject QuilloState::toJson() {
    expireLeases();
    QJsonArray texts;
    QJsonObject counts{{QStringLiteral("texts"), static_cast<int>(texts_.size())}};
    // Every status starts at 0, so a reader finds the key even when no text has that status.
    for (const auto status :
         {QueuedText::Status::queued, QueuedText::Status::claimed, QueuedText::Status::sent,
          QueuedText::Status::failed, QueuedText::Status::notIMessage, QueuedText::Status::abandoned})
        counts.insert(QueuedText::word(status), 0);
    // Stays true when there are no texts at all, so an empty queue counts as settled.
    bool settled = true;
    int delivered = 0;
    for (const QueuedText& text : texts_) {
        texts.append(text.toJson());
        const QString word = QueuedText::word(text.status);
        counts.insert(word, counts.value(word).toInt() + 1);
        settled = settled && text.settled();
        delivered += text.deliveredAt.isValid() ? 1 : 0;
    }
    counts.insert(QStringLiteral("delivered"), delivered);
    QJsonArray devices;
    for (const auto& [id, device] : devices_)
        devices.append(device.toJson());
    QJsonArray contacts;
    for (const Contact& contact : contacts_) {
        contacts.append(QJsonObject{{QStringLiteral("name"), contact.name},
                                    {QStringLiteral("handle"), contact.handle},
                                    {QStringLiteral("key"), contact.key},
                                    {QStringLiteral("hash"), ContactKey::hash(salt_, contact.key)}});
    }
    QJsonArray copied;
    for (const auto& [guid, message] : copiedMessages_)
        copied.append(message);
    // pausedNow is evaluated before the pausedUntil entry that follows it, so an ended pause shows
    // as false with a null end.
    return QJsonObject{
        {QStringLiteral("now"), timeText(now())},
        {QStringLiteral("settled"), settled},
        {QStringLiteral("counts"), counts},
        {QStringLiteral("paused"), pausedNow()},
        {QStringLiteral("pausedUntil"),
         pausedUntil_.isValid() ? QJsonValue(timeText(pausedUntil_)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("held"), held_},
        {QStringLiteral("look"), look_},
        {QStringLiteral("limits"), limits_ ? QJsonValue(*limits_) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("copying"),
         QJsonObject{{QStringLiteral("copying"), copying_}, {QStringLiteral("since"), copySince_}}},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("texts"), texts},
        {QStringLiteral("contacts"), QJsonObject{{QStringLiteral("version"), contactsVersion()},
                                                 {QStringLiteral("salt"), salt_},
                                                 {QStringLiteral("list"), contacts}}},
        {QStringLiteral("copies"), copied},
        {QStringLiteral("unknownDelivered"), unknownDelivered_},
        {QStringLiteral("violations"),
         QJsonObject{{QStringLiteral("count"), static_cast<int>(violations_.size())},
                     {QStringLiteral("list"), violations_}}},
    };
}
