#include "frontend/offline_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/url.hpp"
#include "base/uuid.hpp"
#include "state/config.hpp"

namespace velto::frontend::offline {

namespace {

constexpr std::string_view token_key = "velto_offline";

// Styles kept to the page; the fonts are the desktop's, CJK included.
constexpr std::string_view style =
    "body{font-family:sans-serif;margin:0;background:#f5f6f8;color:#1d2129}"
    "main{max-width:560px;margin:12vh auto;padding:32px;background:#fff;border-radius:12px;"
    "box-shadow:0 2px 12px rgba(0,0,0,.08)}"
    "h1{font-size:22px;margin:0 0 16px}p{line-height:1.6}code{word-break:break-all;background:#f0f1f3;"
    "padding:2px 6px;border-radius:4px}"
    "button{font-size:15px;padding:8px 18px;border-radius:6px;border:1px solid #c9cdd4;background:#fff;"
    "cursor:pointer}button.main{background:#2f6fed;border-color:#2f6fed;color:#fff}"
    "form{margin-top:24px;display:flex;flex-wrap:wrap;gap:8px;align-items:center}"
    "label{width:100%}input{flex:1;min-width:240px;font-size:15px;padding:8px;border:1px solid #c9cdd4;"
    "border-radius:6px}#error{color:#d93026;min-height:1.6em}";

// Posts over the window's bridge, whichever form this document received.
constexpr std::string_view script_template =
    "(function(){{var t=\"{}\";"
    "function post(m){{m.{}=t;var s=JSON.stringify(m);"
    "if(window.ipc&&window.ipc.postMessage){{window.ipc.postMessage(s);return;}}"
    "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.ipc;"
    "if(h)h.postMessage(s);}}"
    "document.getElementById('retry').addEventListener('click',function(){{post({{retry:true}});}});"
    "document.getElementById('change').addEventListener('submit',function(e){{e.preventDefault();"
    "document.getElementById('error').textContent='';"
    "post({{hub_url:document.getElementById('hub').value}});}});"
    "window.veltoOfflineError=function(s){{document.getElementById('error').textContent=s;}};}})();";

}  // namespace

bool engine_refuses_port(std::uint16_t port) {
    static constexpr std::uint16_t refused[] = {
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
        69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
        135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
        540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
        4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    return std::ranges::find(refused, port) != std::end(refused);
}

Cause cause_of_refusal(std::string_view tried) {
    auto parsed = url::parse_url(tried);
    if (parsed && parsed->kind == url::UrlKind::Http && parsed->port && engine_refuses_port(*parsed->port))
        return Cause::BlockedPort;
    return Cause::Other;
}

Cause cause_for(const HubUrl& hub, Cause from_engine) {
    return config::is_placeholder(hub.text()) ? Cause::Placeholder : from_engine;
}

std::string cause_text(Cause cause, std::string_view detail) {
    switch (cause) {
        case Cause::Placeholder:
            return i18n::tr("这个客户端还没有设置要连接的 Hub。请在下面输入 Hub 的地址（可以向 Hub 的管理员索取）。");
        case Cause::NameNotResolved:
            return i18n::tr("找不到这个地址的服务器：域名无法解析。请检查地址是否拼写正确，以及这台电脑是否已联网。");
        case Cause::Refused:
            return i18n::tr("服务器拒绝了连接：这个地址上没有正在运行的 Hub。请确认地址和端口正确，或稍后重试。");
        case Cause::TimedOut:
            return i18n::tr("连接超时：服务器没有及时应答。请检查网络后重试。");
        case Cause::Unreachable:
            return i18n::tr("网络不可达：这台电脑现在连不到那台服务器。请检查网络连接后重试。");
        case Cause::Certificate:
            return i18n::tr("无法建立安全连接：服务器的证书无法验证。请确认地址正确，或联系 Hub 的管理员。");
        case Cause::BlockedPort:
            return i18n::tr(
                "这个端口不能用于网页：网页组件出于安全考虑一律不连接它（这类端口属于邮件、文件共享等其他服务）。请让 "
                "Hub 改用其他端口（例如 443、8080 或 8443），再在下面输入新的地址。");
        case Cause::Other:
            break;
    }
    return detail.empty() ? std::string(i18n::tr("无法打开这个地址。"))
                          : fmt::format(fmt::runtime(i18n::tr("无法打开这个地址：{}")), detail);
}

Page::Page() : token_(uuid::new_v4()) {}

std::string Page::html(const HubUrl& hub, std::string_view tried, Cause cause, std::string_view detail) const {
    const bool unset = cause == Cause::Placeholder;
    std::string title = unset ? i18n::tr("还没有设置 Hub 地址") : i18n::tr("无法连接到 Hub");
    std::string prefill = unset ? std::string() : hub.base();
    return fmt::format(
        "<!DOCTYPE html><html lang=\"{6}\"><head><meta charset=\"utf-8\"><title>{0}</title>"
        "<style>{1}</style></head><body><main>"
        "<h1 id=\"title\">{0}</h1>"
        "<p>{7}<code id=\"tried\">{2}</code></p>"
        "<p id=\"cause\">{3}</p>"
        "<button id=\"retry\" class=\"main\" type=\"button\">{8}</button>"
        "<form id=\"change\"><label for=\"hub\">{9}</label>"
        "<input id=\"hub\" type=\"text\" inputmode=\"url\" autocomplete=\"url\" spellcheck=\"false\" "
        "placeholder=\"https://\" value=\"{4}\">"
        "<button id=\"use\" type=\"submit\">{10}</button></form>"
        "<p id=\"error\" role=\"alert\"></p>"
        "</main><script>{5}</script></body></html>",
        html_escape(title), style, html_escape(tried), html_escape(cause_text(cause, detail)), html_escape(prefill),
        fmt::format(fmt::runtime(script_template), token_, token_key),
        // The page's language tag, so that the engine picks fonts for the text it shows.
        html_escape(i18n::tr("zh-CN")), html_escape(i18n::tr("尝试打开的地址：")), html_escape(i18n::tr("重试")),
        html_escape(i18n::tr("改用另一个 Hub 地址（以 https:// 或 http:// 开头）：")),
        html_escape(i18n::tr("使用这个地址")));
}

std::optional<Request> Page::read(std::string_view message) const {
    if (message.find(token_key) == std::string_view::npos) return std::nullopt;  // cheap test first
    auto parsed = json::parse_strict(message);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto token = json::required_string(*parsed, token_key);
    if (!token || *token != token_) return std::nullopt;
    if (auto retry = json::optional_bool(*parsed, "retry"); retry && *retry == true) return request::Retry{};
    if (auto text = json::optional_string(*parsed, "hub_url"); text && *text) return request::UseAddress{**text};
    return std::nullopt;
}

Result<std::string> store_address(std::string_view text) {
    auto normalized = config::normalize_hub_url(text);
    if (!normalized) return fail(normalized.error());
    if (auto saved = config::save(config::Config{*normalized}); !saved)
        return fail(Error(i18n::marked("无法保存 Hub 地址"), saved.error()));
    return normalized;
}

std::string show_error_script(std::string_view sentence) {
    return fmt::format("window.veltoOfflineError&&window.veltoOfflineError({});",
                       json::dump_compact(json::Json(std::string(sentence))));
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace velto::frontend::offline
