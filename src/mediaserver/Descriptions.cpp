/*
 * Builds the XML with which the media server describes itself to UPnP players: one device
 * description, and a document of actions and variables for each service. The service documents
 * come from constant tables: their functions fill lists of Action and Variable, document() turns
 * these into text, and a static local keeps the result for later calls. device() is built anew on
 * each call from what it is given, and lists for each service the paths by which a player fetches
 * its document, controls it and subscribes to its events.
 */
#include "mediaserver/Descriptions.h"

#include "mediaserver/XML.h"

#include <QStringList>

#include <vector>

namespace folvia::Descriptions {

namespace {

const QString makerSite = QStringLiteral("https://folvia.app");

// `out` is true for a value the server answers with and false for one the player sends. `variable`
// names the entry in the same service's variable table that gives the argument its type, so a name
// used here has to appear in that table too.
struct Argument {
    const char* name;
    bool out;
    const char* variable;
};
// Arguments are written out in the order listed, inputs before outputs in the tables below.
struct Action {
    const char* name;
    std::vector<Argument> arguments;
};
// `events` becomes the sendEvents mark, which tells players whether a subscription reports changes
// of this variable. `allowed` stays empty for a variable not limited to listed values.
struct Variable {
    const char* name;
    const char* type;
    bool events;
    std::vector<const char*> allowed;
};

// Names, types and values go into the XML unescaped and as Latin-1, which suits the literals in
// this file; text from elsewhere would need XML::escape() first. Nothing here checks that an
// argument's variable is in `variables`, so a misspelt name goes out unnoticed.
QString document(const std::vector<Action>& actions, const std::vector<Variable>& variables)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
                                  "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>");
    for (const Action& action : actions) {
        text += QStringLiteral("<action><name>") + QLatin1String(action.name) + QStringLiteral("</name><argumentList>");
        for (const Argument& argument : action.arguments)
            text += QStringLiteral("<argument><name>") + QLatin1String(argument.name) + QStringLiteral("</name><direction>") + (argument.out ? QStringLiteral("out") : QStringLiteral("in")) + QStringLiteral("</direction><relatedStateVariable>") + QLatin1String(argument.variable) + QStringLiteral("</relatedStateVariable></argument>");
        text += QStringLiteral("</argumentList></action>");
    }
    text += QStringLiteral("</actionList><serviceStateTable>");
    for (const Variable& variable : variables) {
        text += QStringLiteral("<stateVariable sendEvents=\"") + (variable.events ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral("\"><name>") + QLatin1String(variable.name) + QStringLiteral("</name><dataType>") + QLatin1String(variable.type) + QStringLiteral("</dataType>");
        if (!variable.allowed.empty()) {
            text += QStringLiteral("<allowedValueList>");
            for (const char* value : variable.allowed)
                text += QStringLiteral("<allowedValue>") + QLatin1String(value) + QStringLiteral("</allowedValue>");
            text += QStringLiteral("</allowedValueList>");
        }
        text += QStringLiteral("</stateVariable>");
    }
    text += QStringLiteral("</serviceStateTable></scpd>");
    return text;
}

// The four results that Search and Browse share. The list is filled during static initialisation,
// so contentDirectory() must not be called before that is over, or it could keep a document
// without these arguments.
const std::vector<Argument> pageOut = {{"Result", true, "A_ARG_TYPE_Result"},
                                       {"NumberReturned", true, "A_ARG_TYPE_Count"},
                                       {"TotalMatches", true, "A_ARG_TYPE_Count"},
                                       {"UpdateID", true, "A_ARG_TYPE_UpdateID"}};

// `first` is a copy, so the shared `query` and `pageOut` lists stay unchanged and can be joined
// again for the next action.
std::vector<Argument> joined(std::vector<Argument> first, const std::vector<Argument>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}

// Follows the map's string order, in which "120.png" comes before "48.png". The bytes are not
// looked at: size and type come from the name alone, so an image has to be as large as its name
// says.
QString iconList(const std::map<QString, QByteArray>& icons)
{
    QString entries;
    for (const auto& [name, bytes] : icons) {
        // "48.png" splits into "48" and "png" and gives 48 for both width and height. "large.png"
        // and "48x48.png" fail toInt() and are left out, as is a name without pieces, for which
        // `number` stays false.
        const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        bool number = false;
        const int size = pieces.isEmpty() ? 0 : pieces.front().toInt(&number);
        if (!number)
            continue;
        // Whatever does not end in exactly ".png" is announced as JPEG, so a third image type
        // would need its own case here.
        const QString mime = name.endsWith(QLatin1String(".png")) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
        entries += QStringLiteral("<icon><mimetype>") + mime + QStringLiteral("</mimetype><width>") + QString::number(size) + QStringLiteral("</width><height>") + QString::number(size) + QStringLiteral("</height><depth>24</depth><url>/icon/") + name + QStringLiteral("</url></icon>");
    }
    // Without a usable icon the whole element is omitted, and device() can append the empty result
    // as it is.
    if (entries.isEmpty())
        return {};
    return QStringLiteral("<iconList>") + entries + QStringLiteral("</iconList>\n");
}

// `uuid` is expected bare, since the "uuid:" prefix is added here. It is written unescaped, so it
// may hold no XML markup.
QString device(const QString& name, const QString& version, const QString& uuid,
               const std::map<QString, QByteArray>& icons)
{
    QString text;
    const auto line = [&text](const QString& piece) { text += piece + QLatin1Char('\n'); };
    line(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    line(QStringLiteral("<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">"));
    line(QStringLiteral("<specVersion><major>1</major><minor>0</minor></specVersion>"));
    line(QStringLiteral("<device>"));
    line(QStringLiteral("<deviceType>") + deviceType + QStringLiteral("</deviceType>"));
    line(QStringLiteral("<dlna:X_DLNADOC>DMS-1.50</dlna:X_DLNADOC>"));
    line(QStringLiteral("<friendlyName>") + XML::escape(name) + QStringLiteral("</friendlyName>"));
    line(QStringLiteral("<manufacturer>Folvia</manufacturer>"));
    line(QStringLiteral("<manufacturerURL>") + makerSite + QStringLiteral("</manufacturerURL>"));
    line(QStringLiteral("<modelDescription>Folvia music library</modelDescription>"));
    line(QStringLiteral("<modelName>Folvia</modelName>"));
    line(QStringLiteral("<modelNumber>") + XML::escape(version) + QStringLiteral("</modelNumber>"));
    line(QStringLiteral("<modelURL>") + makerSite + QStringLiteral("</modelURL>"));
    line(QStringLiteral("<UDN>uuid:") + uuid + QStringLiteral("</UDN>"));
    // Appended without line(), because iconList() ends its own text with a newline and an absent
    // list should leave no blank line.
    text += iconList(icons);
    line(QStringLiteral("<serviceList>"));
    // One name makes all three paths: "ContentDirectory" gives /ContentDirectory.xml,
    // /control/ContentDirectory and /event/ContentDirectory. EventSubscriptions::handle() takes
    // the last piece of the event path as the service name, so a name changed here has to change
    // there too. Inside this lambda, `name` is the service's and hides the device's.
    const auto service = [&](const QString& type, const QString& id, const QString& name) {
        line(QStringLiteral("<service>"));
        line(QStringLiteral("<serviceType>") + type + QStringLiteral("</serviceType>"));
        line(QStringLiteral("<serviceId>") + id + QStringLiteral("</serviceId>"));
        line(QStringLiteral("<SCPDURL>/") + name + QStringLiteral(".xml</SCPDURL>"));
        line(QStringLiteral("<controlURL>/control/") + name + QStringLiteral("</controlURL>"));
        line(QStringLiteral("<eventSubURL>/event/") + name + QStringLiteral("</eventSubURL>"));
        line(QStringLiteral("</service>"));
    };
    service(contentDirectoryType, QStringLiteral("urn:upnp-org:serviceId:ContentDirectory"), QStringLiteral("ContentDirectory"));
    service(connectionManagerType, QStringLiteral("urn:upnp-org:serviceId:ConnectionManager"), QStringLiteral("ConnectionManager"));
    service(registrarType, registrarID, QStringLiteral("X_MS_MediaReceiverRegistrar"));
    line(QStringLiteral("</serviceList>"));
    line(QStringLiteral("</device>"));
    text += QStringLiteral("</root>");
    return text;
}

// The first caller builds the text while others arriving at the same moment wait for it, so
// several connections may ask at once. The returned reference stays valid while the program runs.
const QString& contentDirectory()
{
    static const QString text = [] {
        // The inputs Search and Browse have in common. Each action puts two inputs of its own
        // before them and `pageOut` after them, which makes 2 + 4 + 4 = 10 arguments.
        const std::vector<Argument> query = {{"Filter", false, "A_ARG_TYPE_Filter"},
                                             {"StartingIndex", false, "A_ARG_TYPE_Index"},
                                             {"RequestedCount", false, "A_ARG_TYPE_Count"},
                                             {"SortCriteria", false, "A_ARG_TYPE_SortCriteria"}};
        const std::vector<Action> actions = {
            {"GetSearchCapabilities", {{"SearchCaps", true, "SearchCapabilities"}}},
            {"GetSortCapabilities", {{"SortCaps", true, "SortCapabilities"}}},
            {"GetSystemUpdateID", {{"Id", true, "SystemUpdateID"}}},
            {"Search", joined(joined({{"ContainerID", false, "A_ARG_TYPE_ObjectID"},
                                      {"SearchCriteria", false, "A_ARG_TYPE_SearchCriteria"}},
                                     query),
                              pageOut)},
            {"X_GetFeatureList", {{"FeatureList", true, "A_ARG_TYPE_Featurelist"}}},
            {"Browse", joined(joined({{"ObjectID", false, "A_ARG_TYPE_ObjectID"},
                                      {"BrowseFlag", false, "A_ARG_TYPE_BrowseFlag"}},
                                     query),
                              pageOut)},
        };
        // One variable can type several arguments: A_ARG_TYPE_Count serves RequestedCount,
        // NumberReturned and TotalMatches. The A_ARG_TYPE_ entries exist to give arguments a type
        // and are not evented. ContainerUpdateIDs is evented although no action returns it.
        const std::vector<Variable> variables = {
            {"SearchCapabilities", "string", false, {}},
            {"SortCapabilities", "string", false, {}},
            {"SystemUpdateID", "ui4", true, {}},
            {"ContainerUpdateIDs", "string", true, {}},
            {"A_ARG_TYPE_ObjectID", "string", false, {}},
            {"A_ARG_TYPE_SearchCriteria", "string", false, {}},
            {"A_ARG_TYPE_Featurelist", "string", false, {}},
            {"A_ARG_TYPE_Result", "string", false, {}},
            {"A_ARG_TYPE_BrowseFlag", "string", false, {"BrowseMetadata", "BrowseDirectChildren"}},
            {"A_ARG_TYPE_Filter", "string", false, {}},
            {"A_ARG_TYPE_SortCriteria", "string", false, {}},
            {"A_ARG_TYPE_Index", "ui4", false, {}},
            {"A_ARG_TYPE_Count", "ui4", false, {}},
            {"A_ARG_TYPE_UpdateID", "ui4", false, {}},
        };
        return document(actions, variables);
    }();
    return text;
}

const QString& connectionManager()
{
    static const QString text = [] {
        // In GetCurrentConnectionInfo one argument goes in and seven come out.
        // A_ARG_TYPE_ConnectionID types both the connection asked about and PeerConnectionID.
        const std::vector<Action> actions = {
            {"GetProtocolInfo", {{"Source", true, "SourceProtocolInfo"}, {"Sink", true, "SinkProtocolInfo"}}},
            {"GetCurrentConnectionIDs", {{"ConnectionIDs", true, "CurrentConnectionIDs"}}},
            {"GetCurrentConnectionInfo",
             {{"ConnectionID", false, "A_ARG_TYPE_ConnectionID"},
              {"RcsID", true, "A_ARG_TYPE_RcsID"},
              {"AVTransportID", true, "A_ARG_TYPE_AVTransportID"},
              {"ProtocolInfo", true, "A_ARG_TYPE_ProtocolInfo"},
              {"PeerConnectionManager", true, "A_ARG_TYPE_ConnectionManager"},
              {"PeerConnectionID", true, "A_ARG_TYPE_ConnectionID"},
              {"Direction", true, "A_ARG_TYPE_Direction"},
              {"Status", true, "A_ARG_TYPE_ConnectionStatus"}}},
        };
        // The three variables without the A_ARG_TYPE_ prefix are the evented ones. Ids are the
        // signed i4, unlike the ui4 counts of ContentDirectory, so a negative id can be expressed.
        const std::vector<Variable> variables = {
            {"SourceProtocolInfo", "string", true, {}},
            {"SinkProtocolInfo", "string", true, {}},
            {"CurrentConnectionIDs", "string", true, {}},
            {"A_ARG_TYPE_ConnectionStatus",
             "string",
             false,
             {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown"}},
            {"A_ARG_TYPE_ConnectionManager", "string", false, {}},
            {"A_ARG_TYPE_Direction", "string", false, {"Input", "Output"}},
            {"A_ARG_TYPE_ProtocolInfo", "string", false, {}},
            {"A_ARG_TYPE_ConnectionID", "i4", false, {}},
            {"A_ARG_TYPE_AVTransportID", "i4", false, {}},
            {"A_ARG_TYPE_RcsID", "i4", false, {}},
        };
        return document(actions, variables);
    }();
    return text;
}

const QString& registrar()
{
    static const QString text = [] {
        const std::vector<Action> actions = {
            {"IsAuthorized", {{"DeviceID", false, "A_ARG_TYPE_DeviceID"}, {"Result", true, "A_ARG_TYPE_Result"}}},
            {"IsValidated", {{"DeviceID", false, "A_ARG_TYPE_DeviceID"}, {"Result", true, "A_ARG_TYPE_Result"}}},
            {"RegisterDevice",
             {{"RegistrationReqMsg", false, "A_ARG_TYPE_RegistrationReqMsg"},
              {"RegistrationRespMsg", true, "A_ARG_TYPE_RegistrationRespMsg"}}},
        };
        // A_ARG_TYPE_Result is an int here but a string in ContentDirectory: each service has its
        // own table, so one name may have different types in different documents. The four evented
        // update IDs are returned by no action, so players learn them through a subscription.
        const std::vector<Variable> variables = {
            {"A_ARG_TYPE_DeviceID", "string", false, {}},
            {"A_ARG_TYPE_Result", "int", false, {}},
            {"A_ARG_TYPE_RegistrationReqMsg", "bin.base64", false, {}},
            {"A_ARG_TYPE_RegistrationRespMsg", "bin.base64", false, {}},
            {"AuthorizationGrantedUpdateID", "ui4", true, {}},
            {"AuthorizationDeniedUpdateID", "ui4", true, {}},
            {"ValidationSucceededUpdateID", "ui4", true, {}},
            {"ValidationRevokedUpdateID", "ui4", true, {}},
        };
        return document(actions, variables);
    }();
    return text;
}

}
