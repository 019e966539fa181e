#include "hub_sim/pages.hpp"

namespace hub_sim::pages {

namespace {

constexpr std::string_view style = R"css(
body{margin:0;font-family:"Noto Sans CJK SC",sans-serif;background:#f6f7f9;color:#1f2328;display:flex;min-height:100vh}
nav.rail{width:72px;background:#111827;display:flex;flex-direction:column;align-items:center;padding:12px 0;gap:8px}
a.rail-btn{display:flex;flex-direction:column;align-items:center;gap:2px;color:#cbd5e1;text-decoration:none;
  font-size:12px;padding:8px 4px;border-radius:10px;width:60px}
a.rail-btn:hover{background:#1f2937}
a.rail-btn.me{margin-top:auto}
#meRailAv{width:28px;height:28px;border-radius:50%;background:#64748b;color:#fff;display:flex;align-items:center;
  justify-content:center;font-weight:600}
main{flex:1;padding:24px;display:flex;flex-direction:column;gap:16px}
.admtop{display:flex;justify-content:flex-end}
.card{background:#fff;border-radius:12px;padding:16px 20px;box-shadow:0 1px 3px rgba(0,0,0,.08)}
table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:6px 8px;border-bottom:1px solid #eee}
button{padding:6px 14px;border-radius:8px;border:1px solid #cbd5e1;background:#fff;cursor:pointer}
#logout{position:fixed;top:12px;right:16px;width:96px;height:32px}
form.login{margin:10vh auto;width:320px;display:flex;flex-direction:column;gap:12px}
input{padding:8px;border-radius:8px;border:1px solid #cbd5e1}
.error{color:#b91c1c}
)css";

std::string page(std::string_view title, std::string_view body) {
    std::string out = "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
    out += html_escape(title);
    out += "</title><style>";
    out += style;
    out += "</style></head><body>";
    out += body;
    out += "</body></html>\n";
    return out;
}

std::string hand_rows(const std::vector<Hand>& hands) {
    std::string rows;
    for (const auto& h : hands) {
        std::string state = h.taken_offline ? "已下线" : h.signed_out ? "已注销" : h.online ? "在线" : "离线";
        rows += "<tr><td>" + html_escape(h.device_name) + "</td><td>" + html_escape(h.id) + "</td><td>" +
                html_escape(h.email) + "</td><td>" + state + "</td><td>" + (h.enabled ? "启用" : "停用") +
                "</td><td><button class=\"kick\" data-hand=\"" + html_escape(h.id) + "\">下线</button></td></tr>";
    }
    return rows;
}

constexpr std::string_view kick_script = R"js(
document.querySelectorAll('button.kick').forEach(function (b) {
  b.addEventListener('click', function () {
    fetch('/api/admin/hands/' + encodeURIComponent(b.dataset.hand) + '/offline', {method: 'POST'})
      .then(function () { location.reload(); });
  });
});
)js";

}  // namespace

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
                out += c;
        }
    }
    return out;
}

std::string login(bool failed) {
    std::string body = R"html(<form class="login card" id="loginForm" method="post" action="/login">
<h2>登录 Velto Hub</h2>)html";
    if (failed) body += "<div class=\"error\" id=\"loginError\">请输入邮箱</div>";
    body += R"html(<label>邮箱<br><input id="email" name="email" type="email" autocomplete="username" required></label>
<label>密码<br><input id="password" name="password" type="password" autocomplete="current-password"></label>
<button id="submit" type="submit">登录</button>
</form>)html";
    return page("登录 · Velto Hub", body);
}

std::string workspace(const std::string& email, const std::vector<Hand>& hands) {
    std::string initial = email.empty() ? "?" : std::string(1, email.front());
    std::string body = R"html(<nav class="rail">
<a class="rail-btn" data-tab="chat" href="/app"><span class="ico">💬</span><span class="tip">对话</span></a>
<a class="rail-btn" data-tab="hands" href="/app/hands"><span class="ico">🖐</span><span class="tip">Hands</span></a>
<a id="admRail" class="rail-btn" data-tab="admin" href="/admin"><span class="ico">🔧</span><span class="tip">管理</span></a>
<a class="me rail-btn" data-tab="me" href="/app/me" aria-label="我的"><span id="meRailAv">)html" +
                       html_escape(initial) + R"html(</span><span class="tip">我的</span></a>
</nav>
<main id="chatCol">
<div class="admtop"><a href="/admin" class="admin-wrench">🔧 管理后台</a></div>
<section class="card" id="meCard"><h3>我的</h3>
<div id="meEmail">)html" +
                       html_escape(email) +
                       R"html(</div>
<div id="meVer" data-velto-client-ver="">客户端 未连接</div>
<div id="meSuper">超级管理员</div>
<p><button id="fullscreen" type="button">全屏</button> <button id="logout" type="button">退出登录</button></p>
</section>
<section class="card" id="handsCard"><h3>我的 Hands</h3><table>
<tr><th>设备</th><th>ID</th><th>账号</th><th>状态</th><th>开关</th><th></th></tr>)html" +
                       hand_rows(hands) + R"html(</table></section>
</main>
<script>
document.getElementById('logout').addEventListener('click', function () {
  fetch('/api/auth/logout', {method: 'POST', credentials: 'same-origin'})
    .catch(function () {})
    .then(function () { location.href = '/login'; });
});
// Like the real web app: an expired sign-in sends the page back to the login page.
setInterval(function () {
  fetch('/api/auth/me', {credentials: 'same-origin'}).then(function (r) {
    if (r.status === 401) location.href = '/login';
  }).catch(function () {});
}, 1500);
document.getElementById('fullscreen').addEventListener('click', function () {
  if (document.fullscreenElement) document.exitFullscreen(); else document.documentElement.requestFullscreen();
});
)html" + std::string(kick_script) +
                       "</script>";
    return page("Velto Hub", body);
}

std::string admin(const std::string& email, const std::vector<Hand>& hands, const std::vector<Operation>& ops) {
    std::string op_rows;
    for (const auto& op : ops)
        op_rows += "<tr><td>" + html_escape(op.id) + "</td><td>" + html_escape(op.hand_id) + "</td><td>" +
                   html_escape(op.kind) + "</td><td>" + html_escape(op.status) + "</td></tr>";
    std::string body =
        "<main><section class=\"card\" id=\"adminCard\"><h2>管理后台</h2><div>管理员：" + html_escape(email) +
        "</div><h3>Hands</h3><table><tr><th>设备</th><th>ID</th><th>账号</th><th>状态</th><th>开关</th>"
        "<th></th></tr>" +
        hand_rows(hands) + "</table><h3>操作</h3><table><tr><th>ID</th><th>Hand</th><th>类型</th><th>状态</th></tr>" +
        op_rows + "</table><p><a href=\"/app\">返回工作台</a></p></section></main><script>" + std::string(kick_script) +
        "</script>";
    return page("管理后台 · Velto Hub", body);
}

std::string control() {
    constexpr std::string_view body = R"html(<main>
<section class="card"><h2>Hub 模拟器</h2>
<h3>排队操作</h3>
<form id="queue">Hand <input name="hand_id" size="40"> 类型 <input name="kind" value="screenshot">
载荷 (JSON) <input name="payload" value="{}" size="40"> <button>排队</button></form>
<h3>Hand 下线</h3><form id="offline">Hand <input name="hand_id" size="40"> <button>下线</button></form>
<h3>模型应答</h3><form id="answers">操作 <input name="id"> 应答 (JSON 数组) <input name="answers" size="60"
 value='[{"ok":true,"status":"done","message":"完成"}]'> <button>设置</button></form>
<h3>故障</h3><form id="fault">故障 (JSON) <input name="fault" size="80"
 value='{"method":"POST","path":"/api/hands/operations/pull","status":503,"count":1}'> <button>注入</button>
 <button type="button" id="clearFaults">清除</button></form>
<h3>状态</h3><button id="refresh">刷新</button> <button id="clearRequests">清空请求记录</button>
<pre id="state"></pre>
</section></main>
<script>
function post(url, body) {
  return fetch(url, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)})
    .then(function (r) { return r.text(); }).then(function (t) { refresh(); return t; });
}
function refresh() {
  Promise.all(['/_sim/hands', '/_sim/operations', '/_sim/faults', '/_sim/requests'].map(function (u) {
    return fetch(u).then(function (r) { return r.json(); });
  })).then(function (all) {
    document.getElementById('state').textContent = JSON.stringify(
      {hands: all[0], operations: all[1], faults: all[2], requests: all[3].slice(-30)}, null, 2);
  });
}
function on(id, fn) {
  document.getElementById(id).addEventListener('submit', function (e) { e.preventDefault(); fn(e.target); });
}
on('queue', function (f) {
  post('/_sim/operations', {hand_id: f.hand_id.value, kind: f.kind.value, payload: JSON.parse(f.payload.value)});
});
on('offline', function (f) { post('/_sim/hands/' + encodeURIComponent(f.hand_id.value) + '/offline', {}); });
on('answers', function (f) {
  post('/_sim/operations/' + encodeURIComponent(f.id.value) + '/answers', {answers: JSON.parse(f.answers.value)});
});
on('fault', function (f) { post('/_sim/faults', JSON.parse(f.fault.value)); });
document.getElementById('clearFaults').onclick = function () { fetch('/_sim/faults', {method: 'DELETE'}).then(refresh); };
document.getElementById('clearRequests').onclick = function () { fetch('/_sim/requests', {method: 'DELETE'}).then(refresh); };
document.getElementById('refresh').onclick = refresh;
refresh();
</script>)html";
    return page("Hub 模拟器", body);
}

}  // namespace hub_sim::pages
