// The facade's wire form, operation by operation, against a literal table
// written out here from the server's operation list: name, argument kinds and
// declared result. Each method is called against the stand-in back office and
// the message it sent is compared with the table, so a mistake shared by the
// generated client and the server's argument check still shows.

#include "services/EJBFacade.h"

#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"
#include "remoting/ServerConfig.h"
#include "remoting/ServerGreeting.h"

#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/CustomerOrderVO.h"
#include "valueObjects/CustomerVO.h"
#include "valueObjects/DocumentDetailVO.h"
#include "valueObjects/DocumentVO.h"
#include "valueObjects/LoginVO.h"
#include "valueObjects/ValuePairVO.h"

#include "amf/ClassRegistry.h"

#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <map>

namespace {

// One expected operation, kept as plain text so the expectation does not depend on the types it
// checks. The position of a row matters as well as its content, because the generated table is
// compared with this one index by index.
struct WireRow {
    // Serves four purposes: the name expected in the generated table, the key looked up in
    // calls(), the operation text expected in the sent message, and the tag of the data row.
    const char *name;
    // Tokens are positional. A token that is not int, Str, Bool or AC<...> is taken as a record
    // class name, so "LoginVO int Str" means a record, an integer and a string. "AC<?>" is a
    // collection whose generated signature has an empty element alias.
    const char *arguments; // "int Str Bool Record AC<X>", blank-separated
    // Read the same way: "-" means no result, "L<X>" a list of records X, and any text that
    // matches none of the fixed words is a single record class.
    const char *result;    // "-", "Str", "int", "Bool", "ByteArray", "X", "L<X>"
};

// The 72 operations of the destination "EJBFacade", in declaration order.
const WireRow WireTable[] = {
        {"startPDFQueue", "", "-"},
        {"getAvailability", "int", "L<AvailabilityVO>"},
        {"getSigcapConfig", "", "SigcapConfig"},
        {"searchPdesc", "Str", "L<ResultVO>"},
        {"setQueueStatus", "int int int", "-"},
        {"physicalReturns", "OffloadVO", "-"},
        {"convertImageToPNG", "Str", "ByteArray"},
        {"syncHireMovement", "HmheadVO", "Bool"},
        {"verifyDeviceName", "Str", "AndroidDeviceVO"},
        {"offloadListTest", "", "-"},
        {"setupTestOrders", "", "-"},
        {"setupTest", "int", "-"},
        {"ping", "", "Str"},
        {"specifySingle", "int int int int", "Bool"},
        {"availableSingles", "int int int", "L<HmdetailVO>"},
        {"getDocsForDevice", "int", "L<HmheadVO>"},
        {"pickDocument", "int int int", "Bool"},
        {"scanBarcode", "Str", "ProductVO"},
        {"availabilityMatrix", "Str", "-"},
        {"searchAll", "", "L<ResultVO>"},
        {"searchCust", "Str", "L<CustomerVO>"},
        {"searchProduct", "Str", "L<ProductVO>"},
        {"getNextDocNo", "Str", "int"},
        {"getContacts", "int", "L<CustomerContactVO>"},
        {"getIoDetailByMonth", "int", "L<MonthDetailVO>"},
        {"getCustomerSiteSummary", "LoginVO int", "L<CustomerSiteSummaryVO>"},
        {"getCustomerQuotationSearch", "LoginVO int", "L<DocumentSearchVO>"},
        {"ioDetailProfitabilityByMonth", "int Str", "L<MonthDetailProfitabilityVO>"},
        {"getFullCustomerDetails", "LoginVO int", "CustomerFullVO"},
        {"getCustomerInvoiceSearch", "LoginVO int", "L<DocumentSearchVO>"},
        {"getStandardRates", "int", "HratesVO"},
        {"getChargeoutPolicy", "Str", "PolicyVO"},
        {"reloadMultipleDocuments", "LoginVO int AC<?>", "DocumentVO"},
        {"createCustomerOrder", "CustomerOrderVO", "Bool"},
        {"getIhSummaryByMonth", "int", "L<MonthSummaryVO>"},
        {"getLoginComboVO", "", "LoginComboVO"},
        {"createDocumentForCustomer", "LoginVO int Str", "DocumentVO"},
        {"ioProfitabilityByMonth", "int", "L<MonthProfitabilityVO>"},
        {"getCustomerCreditNoteSearch", "LoginVO int", "L<DocumentSearchVO>"},
        {"validatePin", "Str", "OperatorVO"},
        {"reloadDocument", "LoginVO int int int", "DocumentVO"},
        {"getCustomerOrderSearch", "LoginVO int", "L<DocumentSearchVO>"},
        {"getCustomerSiteSearch", "LoginVO int int", "L<DocumentSearchVO>"},
        {"detailsForm", "", "L<DocumentDetailVO>"},
        {"testGcal", "", "Bool"},
        {"getIoSummaryByMonth", "int", "L<MonthSummaryVO>"},
        {"availableSinglesByPdescCode", "Str int int", "L<HmdetailVO>"},
        {"getIhDetailByMonth", "int", "L<MonthDetailVO>"},
        {"createNewDocument", "LoginVO DocumentVO", "DocumentCreationResult"},
        {"plantOnHire", "LoginVO Str", "L<PlantOnHireVO>"},
        {"productAvailability", "LoginVO DocumentVO Str", "L<ProductPriceVO>"},
        {"customerTransactions", "LoginVO int", "L<SledgerVO>"},
        {"plantAvailability", "LoginVO DocumentVO Str Bool", "L<AvailSearchVO>"},
        {"getAllReturns", "LoginVO int", "DocumentVO"},
        {"getCustomerSites", "int", "L<CustomerSiteVO>"},
        {"getCustomerContractSearch", "LoginVO int", "L<DocumentSearchVO>"},
        {"getPriceIgnoreAvailability", "LoginVO DocumentVO Str", "L<AvailSearchVO>"},
        {"getCalendarList", "", "L<ValuePairVO>"},
        {"stampAndSendPdf", "PdfVO", "Bool"},
        {"getDeviceNameForQueueId", "QueueIdVO", "Str"},
        {"getConfigurationForMobileDevice", "", "L<ValuePairVO>"},
        {"registerDocsAsRecieved", "int AC<?>", "-"},
        {"getBatch_id", "", "int"},
        {"getJobsWhichHaveBeenReAssigned", "int AC<QueueIdVO>", "L<QueueIdVO>"},
        {"logAuditMobileDevice", "AC<AuditMobileDeviceVO>", "Bool"},
        {"pickDocuments", "AC<QueueIdVO> int", "Bool"},
        {"verifyCanClearDatabase", "Str", "Bool"},
        {"getRouteForDeviceAndDate", "int Str", "L<RouteVO>"},
        {"sendLog", "SendLogVO", "Bool"},
        {"synchronize_tracking_event", "SyncTrackingVO", "Bool"},
        {"getDocForSigcapQueueId", "QueueIdVO", "HmheadVO"},
        {"getSigcapQueueIdsForDevice", "int", "L<QueueIdVO>"},
};

// Turns a class name of the literal table into the alias used on the wire. "HmheadVO" becomes
// "valueObject.HmheadVO", while SigcapConfig sits under another prefix and becomes
// "entity.SigcapConfig". Argument, element and result checks all go through here, so a further
// exception belongs in this function.
QString aliasOf(const QString &cls)
{
    return cls == QLatin1String("SigcapConfig") ? QStringLiteral("entity.SigcapConfig") : QStringLiteral("valueObject.") + cls;
}

} // namespace

class TestEJBFacade : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;

    static amf::ObjectPtr raw(const char *cls)
    {
        return amf::GenericObject::make(aliasOf(QString::fromLatin1(cls)));
    }

    // Typed arguments, filled a little so a record goes out with content.
    static std::shared_ptr<valueObjects::LoginVO> login()
    {
        // No check reads these values back. The wire test looks at the class name of the argument,
        // so other contents would pass just as well.
        auto l = std::make_shared<valueObjects::LoginVO>();
        l->setOperator(3);
        l->setCostCentre(QStringLiteral("CC1"));
        return l;
    }
    static std::shared_ptr<valueObjects::DocumentVO> document()
    {
        // The document carries a collection holding one detail record, so sending it also encodes
        // a record nested inside a collection inside a record.
        auto d = std::make_shared<valueObjects::DocumentVO>();
        auto line = std::make_shared<valueObjects::DocumentDetailVO>();
        line->setQty(2);
        // The wrapping goes from the inside out: the line becomes a Value, the Value an element of
        // a one-entry list, the list an ArrayCollection, and that a Value again, which is what the
        // setter is given here.
        d->setDocumentDetails(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(line)})));
        return d;
    }
    static std::shared_ptr<valueObjects::CustomerOrderVO> order()
    {
        auto o = std::make_shared<valueObjects::CustomerOrderVO>();
        o->setOrderNumber(QStringLiteral("PO-1"));
        // An otherwise blank customer is enough to make the order go out with a nested record
        // instead of an unset member.
        o->setCustomer(std::make_shared<valueObjects::CustomerVO>());
        return o;
    }

    std::map<QString, std::function<remoting::PendingCall *(services::EJBFacade &)>> calls()
    {
        // A std::map built from a list keeps one entry per key, so a name pasted twice leaves the
        // map one short and the size check in wireFormOfEveryOperation() fails. Collections with a
        // declared element class get one such record; those marked "AC<?>" are sent empty.
        return {
        {"startPDFQueue", [this](services::EJBFacade &f) { return f.startPDFQueue(); }},
        {"getAvailability", [this](services::EJBFacade &f) { return f.getAvailability(7); }},
        {"getSigcapConfig", [this](services::EJBFacade &f) { return f.getSigcapConfig(); }},
        {"searchPdesc", [this](services::EJBFacade &f) { return f.searchPdesc(QStringLiteral("x")); }},
        {"setQueueStatus", [this](services::EJBFacade &f) { return f.setQueueStatus(7, 7, 7); }},
        {"physicalReturns", [this](services::EJBFacade &f) { return f.physicalReturns(std::make_shared<valueObjects::OffloadVO>()); }},
        {"convertImageToPNG", [this](services::EJBFacade &f) { return f.convertImageToPNG(QStringLiteral("x")); }},
        {"syncHireMovement", [this](services::EJBFacade &f) { return f.syncHireMovement(std::make_shared<valueObjects::HmheadVO>()); }},
        {"verifyDeviceName", [this](services::EJBFacade &f) { return f.verifyDeviceName(QStringLiteral("x")); }},
        {"offloadListTest", [this](services::EJBFacade &f) { return f.offloadListTest(); }},
        {"setupTestOrders", [this](services::EJBFacade &f) { return f.setupTestOrders(); }},
        {"setupTest", [this](services::EJBFacade &f) { return f.setupTest(7); }},
        {"ping", [this](services::EJBFacade &f) { return f.ping(); }},
        {"specifySingle", [this](services::EJBFacade &f) { return f.specifySingle(7, 7, 7, 7); }},
        {"availableSingles", [this](services::EJBFacade &f) { return f.availableSingles(7, 7, 7); }},
        {"getDocsForDevice", [this](services::EJBFacade &f) { return f.getDocsForDevice(7); }},
        {"pickDocument", [this](services::EJBFacade &f) { return f.pickDocument(7, 7, 7); }},
        {"scanBarcode", [this](services::EJBFacade &f) { return f.scanBarcode(QStringLiteral("x")); }},
        {"availabilityMatrix", [this](services::EJBFacade &f) { return f.availabilityMatrix(QStringLiteral("x")); }},
        {"searchAll", [this](services::EJBFacade &f) { return f.searchAll(); }},
        {"searchCust", [this](services::EJBFacade &f) { return f.searchCust(QStringLiteral("x")); }},
        {"searchProduct", [this](services::EJBFacade &f) { return f.searchProduct(QStringLiteral("x")); }},
        {"getNextDocNo", [this](services::EJBFacade &f) { return f.getNextDocNo(QStringLiteral("x")); }},
        {"getContacts", [this](services::EJBFacade &f) { return f.getContacts(7); }},
        {"getIoDetailByMonth", [this](services::EJBFacade &f) { return f.getIoDetailByMonth(7); }},
        {"getCustomerSiteSummary", [this](services::EJBFacade &f) { return f.getCustomerSiteSummary(login(), 7); }},
        {"getCustomerQuotationSearch", [this](services::EJBFacade &f) { return f.getCustomerQuotationSearch(login(), 7); }},
        {"ioDetailProfitabilityByMonth", [this](services::EJBFacade &f) { return f.ioDetailProfitabilityByMonth(7, QStringLiteral("x")); }},
        {"getFullCustomerDetails", [this](services::EJBFacade &f) { return f.getFullCustomerDetails(login(), 7); }},
        {"getCustomerInvoiceSearch", [this](services::EJBFacade &f) { return f.getCustomerInvoiceSearch(login(), 7); }},
        {"getStandardRates", [this](services::EJBFacade &f) { return f.getStandardRates(7); }},
        {"getChargeoutPolicy", [this](services::EJBFacade &f) { return f.getChargeoutPolicy(QStringLiteral("x")); }},
        {"reloadMultipleDocuments", [this](services::EJBFacade &f) { return f.reloadMultipleDocuments(login(), 7, amf::ArrayCollection::make()); }},
        {"createCustomerOrder", [this](services::EJBFacade &f) { return f.createCustomerOrder(order()); }},
        {"getIhSummaryByMonth", [this](services::EJBFacade &f) { return f.getIhSummaryByMonth(7); }},
        {"getLoginComboVO", [this](services::EJBFacade &f) { return f.getLoginComboVO(); }},
        {"createDocumentForCustomer", [this](services::EJBFacade &f) { return f.createDocumentForCustomer(login(), 7, QStringLiteral("x")); }},
        {"ioProfitabilityByMonth", [this](services::EJBFacade &f) { return f.ioProfitabilityByMonth(7); }},
        {"getCustomerCreditNoteSearch", [this](services::EJBFacade &f) { return f.getCustomerCreditNoteSearch(login(), 7); }},
        {"validatePin", [this](services::EJBFacade &f) { return f.validatePin(QStringLiteral("x")); }},
        {"reloadDocument", [this](services::EJBFacade &f) { return f.reloadDocument(login(), 7, 7, 7); }},
        {"getCustomerOrderSearch", [this](services::EJBFacade &f) { return f.getCustomerOrderSearch(login(), 7); }},
        {"getCustomerSiteSearch", [this](services::EJBFacade &f) { return f.getCustomerSiteSearch(login(), 7, 7); }},
        {"detailsForm", [this](services::EJBFacade &f) { return f.detailsForm(); }},
        {"testGcal", [this](services::EJBFacade &f) { return f.testGcal(); }},
        {"getIoSummaryByMonth", [this](services::EJBFacade &f) { return f.getIoSummaryByMonth(7); }},
        {"availableSinglesByPdescCode", [this](services::EJBFacade &f) { return f.availableSinglesByPdescCode(QStringLiteral("x"), 7, 7); }},
        {"getIhDetailByMonth", [this](services::EJBFacade &f) { return f.getIhDetailByMonth(7); }},
        {"createNewDocument", [this](services::EJBFacade &f) { return f.createNewDocument(login(), document()); }},
        {"plantOnHire", [this](services::EJBFacade &f) { return f.plantOnHire(login(), QStringLiteral("x")); }},
        {"productAvailability", [this](services::EJBFacade &f) { return f.productAvailability(login(), document(), QStringLiteral("x")); }},
        {"customerTransactions", [this](services::EJBFacade &f) { return f.customerTransactions(login(), 7); }},
        {"plantAvailability", [this](services::EJBFacade &f) { return f.plantAvailability(login(), document(), QStringLiteral("x"), true); }},
        {"getAllReturns", [this](services::EJBFacade &f) { return f.getAllReturns(login(), 7); }},
        {"getCustomerSites", [this](services::EJBFacade &f) { return f.getCustomerSites(7); }},
        {"getCustomerContractSearch", [this](services::EJBFacade &f) { return f.getCustomerContractSearch(login(), 7); }},
        {"getPriceIgnoreAvailability", [this](services::EJBFacade &f) { return f.getPriceIgnoreAvailability(login(), document(), QStringLiteral("x")); }},
        {"getCalendarList", [this](services::EJBFacade &f) { return f.getCalendarList(); }},
        {"stampAndSendPdf", [this](services::EJBFacade &f) { return f.stampAndSendPdf(std::make_shared<valueObjects::PdfVO>()); }},
        {"getDeviceNameForQueueId", [this](services::EJBFacade &f) { return f.getDeviceNameForQueueId(std::make_shared<valueObjects::QueueIdVO>()); }},
        {"getConfigurationForMobileDevice", [this](services::EJBFacade &f) { return f.getConfigurationForMobileDevice(); }},
        {"registerDocsAsRecieved", [this](services::EJBFacade &f) { return f.registerDocsAsRecieved(7, amf::ArrayCollection::make()); }},
        {"getBatch_id", [this](services::EJBFacade &f) { return f.getBatch_id(); }},
        {"getJobsWhichHaveBeenReAssigned", [this](services::EJBFacade &f) { return f.getJobsWhichHaveBeenReAssigned(7, amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<valueObjects::QueueIdVO>())})); }},
        {"logAuditMobileDevice", [this](services::EJBFacade &f) { return f.logAuditMobileDevice(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<valueObjects::AuditMobileDeviceVO>())})); }},
        {"pickDocuments", [this](services::EJBFacade &f) { return f.pickDocuments(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<valueObjects::QueueIdVO>())}), 7); }},
        {"verifyCanClearDatabase", [this](services::EJBFacade &f) { return f.verifyCanClearDatabase(QStringLiteral("x")); }},
        {"getRouteForDeviceAndDate", [this](services::EJBFacade &f) { return f.getRouteForDeviceAndDate(7, QStringLiteral("x")); }},
        {"sendLog", [this](services::EJBFacade &f) { return f.sendLog(std::make_shared<valueObjects::SendLogVO>()); }},
        {"synchronize_tracking_event", [this](services::EJBFacade &f) { return f.synchronize_tracking_event(std::make_shared<valueObjects::SyncTrackingVO>()); }},
        {"getDocForSigcapQueueId", [this](services::EJBFacade &f) { return f.getDocForSigcapQueueId(std::make_shared<valueObjects::QueueIdVO>()); }},
        {"getSigcapQueueIdsForDevice", [this](services::EJBFacade &f) { return f.getSigcapQueueIdsForDevice(7); }},
        };
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so the 72 rows
    // of the wire test each get a new office. The last message and the call counts seen by a test
    // therefore come from its own calls.
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        // A failed check here makes Qt Test skip the test function itself, so the tests can use
        // the office without checking it again.
        QVERIFY(office->ok());
    }
    // Runs after failed tests too, so one test's office is gone before init() builds the next.
    void cleanup() { office.reset(); }

    // The generated table (which the server's argument check reads) agrees
    // with the literal one.
    void operationTableMatchesLiteral()
    {
        const auto &table = remoting::operationTable();
        // Has to come before the loop, which uses the same index for both tables; with a longer
        // generated table, WireTable[i] would read past its end.
        QCOMPARE(table.size(), qsizetype(std::size(WireTable)));
        // Rows are matched by position, not looked up by name, so two swapped operations fail even
        // if both signatures are right.
        for (int i = 0; i < table.size(); ++i) {
            const remoting::OperationSignature &op = table.at(i);
            const WireRow &row = WireTable[i];
            QCOMPARE(op.name, QString::fromLatin1(row.name));
            // Skipping empty parts matters for operations without arguments: splitting "" would
            // otherwise give one empty token, and ping would be expected to take one argument
            // instead of none.
            const QStringList args = QString::fromLatin1(row.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The equal sizes make op.args.at(k) valid for each k below, since QCOMPARE leaves the
            // function when it fails.
            QCOMPARE(op.args.size(), args.size());
            for (int k = 0; k < args.size(); ++k) {
                const QString a = args.at(k);
                const remoting::ArgSpec &s = op.args.at(k);
                // The fixed words are tested first and the record case comes last, as the
                // fallback. A misspelt word in the table, say "Integer", would thus be expected as
                // the record "valueObject.Integer" and show up as a failure on kind.
                if (a == QLatin1String("int"))
                    QCOMPARE(s.kind, remoting::ArgKind::Int);
                else if (a == QLatin1String("Str"))
                    QCOMPARE(s.kind, remoting::ArgKind::String);
                else if (a == QLatin1String("Bool"))
                    QCOMPARE(s.kind, remoting::ArgKind::Boolean);
                else if (a.startsWith(QLatin1String("AC<"))) {
                    QCOMPARE(s.kind, remoting::ArgKind::Collection);
                    // Drops the three characters "AC<" and the closing ">". For "AC<QueueIdVO>",
                    // 13 characters long, this is mid(3, 9), giving "QueueIdVO".
                    const QString e = a.mid(3, a.size() - 4);
                    // "?" stands for an element class left open, which the generated signature has
                    // to express as an empty alias.
                    QCOMPARE(s.alias, e == QLatin1String("?") ? QString() : aliasOf(e));
                } else {
                    QCOMPARE(s.kind, remoting::ArgKind::Record);
                    // The kind alone would not tell LoginVO from DocumentVO, so the alias is
                    // compared as well.
                    QCOMPARE(s.alias, aliasOf(a));
                }
            }
            const QString r = QString::fromLatin1(row.result);
            if (r == QLatin1String("-"))
                QCOMPARE(op.result.kind, remoting::ResultKind::None);
            else if (r == QLatin1String("Str"))
                QCOMPARE(op.result.kind, remoting::ResultKind::String);
            else if (r == QLatin1String("int"))
                QCOMPARE(op.result.kind, remoting::ResultKind::Int);
            else if (r == QLatin1String("Bool"))
                QCOMPARE(op.result.kind, remoting::ResultKind::Boolean);
            else if (r == QLatin1String("ByteArray"))
                QCOMPARE(op.result.kind, remoting::ResultKind::ByteArray);
            else if (r.startsWith(QLatin1String("L<"))) {
                QCOMPARE(op.result.kind, remoting::ResultKind::List);
                // Same cut as for collections, but with the two-character prefix "L<":
                // "L<ResultVO>" has 11 characters, so mid(2, 8) leaves "ResultVO".
                QCOMPARE(op.result.alias, aliasOf(r.mid(2, r.size() - 3)));
            } else {
                QCOMPARE(op.result.kind, remoting::ResultKind::Record);
                // This is where the "entity." exception of aliasOf() counts, as getSigcapConfig is
                // the row that returns that class.
                QCOMPARE(op.result.alias, aliasOf(r));
            }
        }
    }

    // Every method sends its operation, to "EJBFacade", with arguments of
    // the literal kinds, and the server accepts the arguments.
    void wireFormOfEveryOperation_data()
    {
        // The row travels as an index into WireTable, since an int can be a test data column
        // without registering WireRow as a metatype. The operation name is used as the row tag, so
        // a failure names its operation and one can be run alone, for example
        // wireFormOfEveryOperation:ping.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(WireTable)); ++i)
            QTest::newRow(WireTable[i].name) << i;
    }
    void wireFormOfEveryOperation()
    {
        QFETCH(int, index);
        const WireRow &row = WireTable[index];
        services::EJBFacade svc;
        // Set before the call, so the message goes to this test's office and not to the endpoint
        // of the installed configuration.
        svc.setEndpoint(office->endpoint());
        const auto all = calls();
        // Together with the lookup below this shows that the two lists hold the same operations:
        // equal sizes, and over all rows each name found. It also catches a lambda left behind
        // after its row was removed.
        QCOMPARE(all.size(), std::size(WireTable));
        const auto it = all.find(QString::fromLatin1(row.name));
        // Checked before it->second is used, because calling through the end iterator would be
        // undefined.
        QVERIFY(it != all.end());
        CallWatcher w(it->second(svc));
        QVERIFY(w.wait());
        QCOMPARE(w.results + w.faults, 1);
        // The one fault not tolerated is a text starting with "Cannot invoke", which is how a
        // refusal of the argument list is recognised here. It is tested only when a fault arrived.
        if (w.faults)
            QVERIFY2(!w.fault.faultString.startsWith(QLatin1String("Cannot invoke")), qPrintable(w.fault.toString()));

        // Read after the wait, when the call has ended and the office has seen its message.
        const amf::Value msg = office->server->lastMessage();
        QCOMPARE(remoting::className(msg), QStringLiteral("flex.messaging.messages.RemotingMessage"));
        QCOMPARE(remoting::textMember(msg, "operation"), QString::fromLatin1(row.name));
        QCOMPARE(remoting::textMember(msg, "destination"), QStringLiteral("EJBFacade"));
        const amf::Value body = remoting::member(msg, "body");
        // The array check guards the arrayValue() dereferences below, just as the size check
        // guards dense.at(k).
        QVERIFY(body.isArray());
        const QStringList args = QString::fromLatin1(row.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Counts the arguments as sent. setQueueStatus must have three entries and startPDFQueue
        // an empty array.
        QCOMPARE(body.arrayValue()->dense.size(), args.size());
        for (int k = 0; k < args.size(); ++k) {
            const QString a = args.at(k);
            const amf::Value v = body.arrayValue()->dense.at(k);
            // AMF has separate integer and double forms for numbers. This demands the integer
            // form, so a 7 sent as a double fails even though the number is equal. For collections
            // the wrapper class alone is compared here; the element alias is covered by
            // operationTableMatchesLiteral().
            if (a == QLatin1String("int"))
                QVERIFY2(v.isInteger(), qPrintable(QStringLiteral("argument %1").arg(k)));
            else if (a == QLatin1String("Str"))
                QVERIFY(v.isString());
            else if (a == QLatin1String("Bool"))
                QVERIFY(v.isBool());
            else if (a.startsWith(QLatin1String("AC<")))
                QCOMPARE(remoting::className(v), QStringLiteral("flex.messaging.io.ArrayCollection"));
            else
                QCOMPARE(remoting::className(v), aliasOf(a));
        }
    }

    // The constructor registers the list-element aliases of the records this
    // program has, and a second facade does so again harmlessly.
    void constructorRegistersAliases()
    {
        auto &registry = amf::ClassRegistry::instance();
        const QStringList expected = services::EJBFacade::listElementRecords();
        // 22 is the number of different classes X among the "L<X>" results of WireTable, with
        // repeats such as DocumentSearchVO counted once. In order of first appearance,
        // AvailabilityVO is the first and RouteVO the last, so a new list result with a new class
        // changes this number and perhaps the last name.
        QCOMPARE(expected.size(), 22);
        QCOMPARE(expected.first(), QStringLiteral("AvailabilityVO"));
        QCOMPARE(expected.last(), QStringLiteral("RouteVO"));
        services::EJBFacade first;
        // A sample of the list, with the class name as the failure message so that a missing alias
        // can be identified.
        for (const char *cls : {"AvailabilityVO", "ResultVO", "HmdetailVO", "HmheadVO", "ValuePairVO", "QueueIdVO"})
            QVERIFY2(registry.contains(QStringLiteral("valueObject.") + QLatin1String(cls)), cls);
        // Taken between the two constructors: the second facade must leave the alias mapped to the
        // same class, not merely to some class.
        const auto before = registry.getClassByAlias(QStringLiteral("valueObject.HmheadVO"));
        services::EJBFacade second;
        QVERIFY(registry.getClassByAlias(QStringLiteral("valueObject.HmheadVO")) == before);
        QCOMPARE(second.destination(), QStringLiteral("EJBFacade"));
    }

    // A facade given no channel set of its own sends through the installed
    // server configuration: before start-up installs anything, to the
    // compiled-in "my-amf" endpoint; after an install, to what was installed,
    // also for a facade that had already picked its channel.
    void noChannelSetUsesInstalledConfiguration()
    {
        // Declared before the first install so that the default configuration comes back on every
        // way out, including a failed check that returns early. Otherwise later tests would
        // inherit an address whose office is already gone.
        const auto restore = qScopeGuard([] { remoting::ServerConfig::install(remoting::ServerConfig()); });
        // Starts from the default whatever an earlier test left installed.
        remoting::ServerConfig::install(remoting::ServerConfig());
        services::EJBFacade svc;
        // Confirms the facade has no address of its own; with one, the channel checks below would
        // say nothing about the configuration.
        QVERIFY(svc.endpoint().isNull());
        QVERIFY(!svc.channelSet());
        auto before = svc.currentChannel();
        QVERIFY(before);
        // WF_SERVER_HOST is a string literal macro that joins its neighbours at compile time.
        // Spelling out port and path here keeps this check independent of compiledInEndpoint(),
        // which is compared separately.
        QCOMPARE(before->uri().toString(),
                 QStringLiteral("http://" WF_SERVER_HOST ":8080/Tandemry/messagebroker/amf"));
        QCOMPARE(before->uri().toString(), remoting::compiledInEndpoint());

        // The compiled-in text with the stand-in's address in place of the
        // compiled-in host and port.
        const QUrl officeUrl(office->endpoint());
        QString text = remoting::ServerConfig::compiledInText();
        text.replace(QStringLiteral("//" WF_SERVER_HOST ":8080/"),
                     QStringLiteral("//%1:%2/").arg(officeUrl.host()).arg(officeUrl.port()));
        const auto config = remoting::ServerConfig::parse(text);
        // The parse result is checked before it is dereferenced for the install.
        QVERIFY(config);
        remoting::ServerConfig::install(*config);

        // Asks the same facade again, although it already handed out a channel above, so a channel
        // remembered from the first time would fail here. The whole address is compared, which
        // also means the office must use the compiled-in path.
        QCOMPARE(svc.currentChannel()->uri(), officeUrl);
        CallWatcher greeting(svc.ping());
        QVERIFY(greeting.wait());
        QVERIFY(greeting.exactlyOneResult());
        QCOMPARE(greeting.value.stringValue(), remoting::serverGreeting());
        // The count proves that this office answered, and that one ping led to one request.
        QCOMPARE(office->server->callCount(QStringLiteral("ping")), 1);

        // A channel set of its own wins over the installed configuration.
        svc.setChannelSet(remoting::ChannelSet::make());
        // The set just assigned has no channels, so the call has nowhere to go and must end in a
        // fault. The count still being 1 afterwards shows that it did not fall back to the
        // installed office.
        CallWatcher none(svc.ping());
        QVERIFY(none.wait());
        QCOMPARE(none.faults, 1);
        QCOMPARE(office->server->callCount(QStringLiteral("ping")), 1);
    }

    // A single-record answer arrives as its record class even when nothing
    // in the program has used that class before.
    void singleRecordTypedOnFirstUse()
    {
        // Must come before the facade is built: its constructor registers the list-element
        // records, and clearing afterwards would remove those too.
        amf::ClassRegistry::instance().clearForTests();
        services::EJBFacade svc;
        svc.setEndpoint(office->endpoint());
        // The precondition of the test. The constructor has already run, and this class is still
        // unknown because it appears in WireTable as a single result, not as a list element.
        QVERIFY(!amf::ClassRegistry::instance().contains(QStringLiteral("valueObject.AndroidDeviceVO")));
        CallWatcher w(svc.verifyDeviceName(QStringLiteral("VAN-01")));
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneResult());
        // The typed pointer is checked before use; the name then shows that the members were
        // filled, not just that an object of the right class was made.
        auto device = remoting::recordOf<valueObjects::AndroidDeviceVO>(w.value);
        QVERIFY(device);
        QCOMPARE(device->deviceName(), QStringLiteral("VAN-01"));
    }

    // Typed answers through the facade, and two facades calling at once.
    void typedAnswersThroughFacade()
    {
        services::EJBFacade svc;
        svc.setEndpoint(office->endpoint());
        // Both calls are started before either is waited for, so two requests are under way on one
        // facade, and each watcher must receive its own answer.
        CallWatcher settings(svc.getConfigurationForMobileDevice());
        CallWatcher greeting(svc.ping());
        QVERIFY(settings.wait());
        QVERIFY(greeting.wait());
        QVERIFY(settings.exactlyOneResult() && greeting.exactlyOneResult());
        QCOMPARE(greeting.value.stringValue(), remoting::serverGreeting());
        const auto pairs = remoting::listOf<valueObjects::ValuePairVO>(settings.value);
        // Also protects first() below, which must not be called on an empty list. The lower bound
        // leaves room for more settings, but the tracking entry has to stay at the front.
        QVERIFY(pairs.size() >= 5);
        QCOMPARE(pairs.first()->label().stringValue(), QStringLiteral("mobile.tracking"));
        QCOMPARE(pairs.first()->data().stringValue(), QStringLiteral("true"));
    }
};

// The guiless main creates a QCoreApplication, which provides the event loop the network calls
// need without a display. The moc include after it is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEJBFacade)
#include "tst_ejbfacade.moc"
