#include "frontend/page_scripts.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"

namespace velto::frontend {

namespace {

using Values = std::initializer_list<std::pair<std::string_view, std::string>>;

// Puts each value in place of its %NAME% marker.
std::string fill(std::string_view script, Values values) {
    std::string out(script);
    for (const auto& [name, value] : values) {
        std::string marker = "%" + std::string(name) + "%";
        for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + value.size()))
            out.replace(at, marker.size(), value);
    }
    return out;
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// How every script talks to the client; a page without the bridge, or a throwing one, is ignored.
constexpr std::string_view send_fn =
    "function send(m){try{if(window.ipc&&window.ipc.postMessage)window.ipc.postMessage(m);}catch(e){}}";

// One style element per id, created once and rewritten only when its text differs.
constexpr std::string_view inject_style_fn =
    "function injectStyle(){var root=document.head||document.documentElement;if(!root)return;"
    "var el=document.getElementById(ID);if(!el){el=document.createElement('style');el.id=ID;root.appendChild(el);}"
    "if(el.textContent!==CSS)el.textContent=CSS;}";

constexpr std::string_view hide_admin_template = R"JS((function(){
var ID=%ID%,CSS=%CSS%;
%INJECT%
injectStyle();
if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',injectStyle);
})();)JS";

constexpr std::string_view update_arrow_template = R"JS((function(){
var ID=%ID%,CSS=%CSS%,CLASS=%CLASS%,SELECTOR=%SELECTOR%,ARROW=%ARROW%,MSG=%MSG%,LABEL=%LABEL%;
var NS='http://www.w3.org/2000/svg';
%SEND%
%INJECT%
function arrowSvg(){
var svg=document.createElementNS(NS,'svg');svg.setAttribute('class',ARROW);
svg.setAttribute('viewBox','0 0 24 24');svg.setAttribute('aria-hidden','true');
var p=document.createElementNS(NS,'path');p.setAttribute('fill','currentColor');
p.setAttribute('d','M12 4l-6.5 6.5h4V20h5V10.5h4z');svg.appendChild(p);return svg;
}
function apply(on){
window.__veltoClientUpdatePending=!!on;
var list=document.querySelectorAll(SELECTOR);
for(var i=0;i<list.length;i++){
var el=list[i];var tip=el.querySelector('.tip');
if(on){
if(!el.classList.contains(CLASS)){
el.classList.add(CLASS);
if(!el.hasAttribute('data-velto-client-aria'))el.setAttribute('data-velto-client-aria',el.getAttribute('aria-label')||'');
el.setAttribute('aria-label',LABEL);
if(tip&&!tip.hasAttribute('data-velto-client-tip')){tip.setAttribute('data-velto-client-tip',tip.textContent||'');tip.textContent=LABEL;}
}
if(!el.querySelector('.'+ARROW)){var a=arrowSvg();if(tip)tip.parentNode.insertBefore(a,tip);else el.appendChild(a);}
}else{
el.classList.remove(CLASS);
if(el.hasAttribute('data-velto-client-aria')){
var aria=el.getAttribute('data-velto-client-aria');
if(aria)el.setAttribute('aria-label',aria);else el.removeAttribute('aria-label');
el.removeAttribute('data-velto-client-aria');
}
if(tip&&tip.hasAttribute('data-velto-client-tip')){tip.textContent=tip.getAttribute('data-velto-client-tip');tip.removeAttribute('data-velto-client-tip');}
var old=el.querySelector('.'+ARROW);if(old&&old.parentNode)old.parentNode.removeChild(old);
}
}
}
window.__veltoClientSetUpdatePending=apply;
injectStyle();
if(window.__veltoClientUpdatePending)apply(true);
if(!window.__veltoClientUpdateBound){
window.__veltoClientUpdateBound=true;
document.addEventListener('click',function(ev){
var t=ev.target;if(!t||typeof t.closest!=='function')return;
var el=t.closest(SELECTOR);if(!el||!el.classList.contains(CLASS))return;
ev.preventDefault();ev.stopPropagation();if(ev.stopImmediatePropagation)ev.stopImmediatePropagation();
send(MSG);
},true);
if(typeof MutationObserver!=='undefined'&&document.documentElement){
new MutationObserver(function(){if(window.__veltoClientUpdatePending)apply(true);})
.observe(document.documentElement,{childList:true,subtree:true});
}
}
if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',function(){
injectStyle();if(window.__veltoClientUpdatePending)apply(true);
});
})();)JS";

constexpr std::string_view fullscreen_template = R"JS((function(){
if(window.__veltoClientFsBound)return;
window.__veltoClientFsBound=true;
var ON=%ON%,OFF=%OFF%;
%SEND%
function changed(){
var el=document.fullscreenElement||document.webkitFullscreenElement||document.webkitCurrentFullScreenElement;
send(el?ON:OFF);
}
document.addEventListener('fullscreenchange',changed);
document.addEventListener('webkitfullscreenchange',changed);
})();)JS";

constexpr std::string_view version_template = R"JS((function(){
var VER=%VER%,LABEL=%LABEL%,ID=%ID%,CSS=%CSS%;
window.__VELTO_CLIENT_VERSION__=VER;
%INJECT%
function apply(){
var ver=document.getElementById('meVer');
if(ver&&(ver.textContent!==LABEL||ver.getAttribute('data-velto-client-ver')!==VER)){
ver.textContent=LABEL;ver.setAttribute('data-velto-client-ver',VER);
}
var sup=document.getElementById('meSuper');
if(sup&&!sup.hidden){sup.hidden=true;sup.setAttribute('hidden','');}
}
injectStyle();apply();
if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',function(){injectStyle();apply();});
if(!window.__veltoClientVerObs&&typeof MutationObserver!=='undefined'&&document.documentElement){
window.__veltoClientVerObs=true;
new MutationObserver(apply).observe(document.documentElement,{childList:true,subtree:true});
}
})();)JS";

constexpr std::string_view logout_template = R"JS((function(){
if(window.__veltoClientLogoutBound)return;
window.__veltoClientLogoutBound=true;
var MSG=%MSG%,BUTTON=%BUTTON%,PATH=%PATH%;
%SEND%
function notify(){send(MSG);}
document.addEventListener('click',function(ev){
var t=ev.target;if(t&&typeof t.closest==='function'&&t.closest(BUTTON))notify();
},true);
function isLogout(url){
for(var at=url.indexOf(PATH);at>=0;at=url.indexOf(PATH,at+1)){
var next=url.charAt(at+PATH.length);if(next===''||next==='?')return true;
}
return false;
}
if(window.fetch){
var saved=window.fetch;
window.fetch=function(input,init){
try{
var url=typeof input==='string'?input:(input&&typeof input.url==='string'?input.url:'');
var method=(init&&init.method)||(input&&input.method)||'GET';
if(String(method).toUpperCase()==='POST'&&isLogout(url))notify();
}catch(e){}
return saved.apply(this,arguments);
};
}
})();)JS";

std::string inject_style() {
    return std::string(inject_style_fn);
}

}  // namespace

bool is_logout_ipc(std::string_view message) {
    return text::trim(message) == logout_ipc;
}

bool is_install_update_ipc(std::string_view message) {
    return text::trim(message) == install_update_ipc;
}

std::optional<bool> parse_fullscreen_changed_ipc(std::string_view message) {
    auto m = text::trim(message);
    if (m == fullscreen_on_ipc) return true;
    if (m == fullscreen_off_ipc) return false;
    return std::nullopt;
}

std::string js_string(std::string_view text) {
    try {
        return nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::exception&) {
        return "''";
    }
}

std::string hide_admin_wrench_script() {
    std::string css = joined(admin_entry_selectors, ",") +
                      "{display:none!important;visibility:hidden!important;pointer-events:none!important}";
    return fill(hide_admin_template,
                {{"ID", js_string(hide_admin_style_id)}, {"CSS", js_string(css)}, {"INJECT", inject_style()}});
}

std::string update_arrow_css() {
    std::string marked = "." + std::string(update_pending_class);
    std::string p1 = std::string(update_entry_selectors[0]) + marked;
    std::string p2 = std::string(update_entry_selectors[1]) + marked;
    std::string arrow = "." + std::string(update_arrow_class);
    std::string css = p1 + "," + p2 + "{color:#2563EB!important;background:#E8F1FF!important}";
    for (const auto& p : {p1, p2}) css += p + " #meRailAv{display:none!important}";
    css += arrow + "{display:none;width:22px;height:22px;flex:none}";
    for (const auto& p : {p1, p2}) css += p + " " + arrow + "{display:block!important;color:#2563EB}";
    return css;
}

std::string update_arrow_script() {
    return fill(update_arrow_template, {{"ID", js_string(update_arrow_style_id)},
                                        {"CSS", js_string(update_arrow_css())},
                                        {"CLASS", js_string(update_pending_class)},
                                        {"SELECTOR", js_string(joined(update_entry_selectors, ","))},
                                        {"ARROW", js_string(update_arrow_class)},
                                        {"MSG", js_string(install_update_ipc)},
                                        {"LABEL", js_string(update_label)},
                                        {"SEND", std::string(send_fn)},
                                        {"INJECT", inject_style()}});
}

std::string fullscreen_bridge_script() {
    return fill(
        fullscreen_template,
        {{"ON", js_string(fullscreen_on_ipc)}, {"OFF", js_string(fullscreen_off_ipc)}, {"SEND", std::string(send_fn)}});
}

std::string client_version_script() {
    return fill(version_template, {{"VER", js_string(client_version)},
                                   {"LABEL", js_string("客户端 " + std::string(client_version))},
                                   {"ID", js_string(version_style_id)},
                                   {"CSS", js_string("#meSuper{display:none!important}")},
                                   {"INJECT", inject_style()}});
}

std::string logout_detection_script() {
    return fill(logout_template, {{"MSG", js_string(logout_ipc)},
                                  {"BUTTON", js_string("#logout")},
                                  {"PATH", js_string("/api/auth/logout")},
                                  {"SEND", std::string(send_fn)}});
}

std::string client_overrides_script() {
    return hide_admin_wrench_script() + "\n" + update_arrow_script() + "\n" + fullscreen_bridge_script() + "\n" +
           client_version_script() + "\n" + logout_detection_script();
}

std::string set_update_pending_script(bool on) {
    std::string_view value = on ? "true" : "false";
    return "(function(){var f=window.__veltoClientSetUpdatePending;if(typeof f==='function')f(" + std::string(value) +
           ");else window.__veltoClientUpdatePending=" + std::string(value) + ";})();";
}

}  // namespace velto::frontend
