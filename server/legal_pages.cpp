/*
 * Keeps the Turkish HTML bodies of the privacy and terms pages as raw string literals. forPath
 * hands one of them, wrapped by htmlPage with its title, to a path that names it. The privacy text
 * states figures that other code sets: a 30-second absence, which is the default --expiry;
 * counters kept at most an hour, matching the hourly register-limit; and sign-in codes valid ten
 * minutes, which main sweeps every minute. Changing those defaults leaves the page saying
 * something else. forPath is the only entry point, and it returns nullopt for every other path.
 */
#include "server/legal_pages.h"

#include "server/html_page.h"

namespace kelo::server {

namespace {
// Links between the two pages are relative: both lie in the same "legal/" folder.
constexpr std::string_view kPrivacyBody = R"(<h1>Gizlilik ve kişisel veriler</h1>
<p>Bu sayfa, bu KeloRemote sinyal sunucusunun hangi verileri tuttuğunu ve ne kadar
süre sakladığını anlatır. Sunucu kendi kendine barındırılır: onu çalıştıran kişi
ya da kurum, 6698 sayılı Kişisel Verilerin Korunması Kanunu (KVKK) anlamında veri
sorumlusudur. Sunucu verileri kimseyle paylaşmaz; reklam, çerez ya da izleme
kullanmaz.</p>

<h2>Ekran, ses, sohbet ve dosyalar</h2>
<p>Oturumdaki görüntü, ses, klavye ve fare bilgileri, sohbet, pano ve dosyalar bu
sunucudan geçmez; iki bilgisayar arasında doğrudan ve şifreli aktarılır. Bağlantıyı
kurmak için gereken oturum açıklamaları ve ağ adayları (bilgisayarların IP
adresleri dahil) sunucudan geçer: karşı tarafa iletilene kadar yalnızca bellekte
durur, diske yazılmaz.</p>

<h2>Cihaz kimlikleri</h2>
<p>Her bilgisayara verilen dokuz haneli kimlik, o bilgisayarın belirtecinin SHA-256
özeti (belirtecin kendisi değil) ve kimliğin verildiği zaman veritabanında
saklanır, böylece bilgisayar kimliğini korur. Bu kayıtlar kendiliğinden silinmez;
sunucuyu işleten silene kadar kalır.</p>

<h2>Bağlantı sırasında</h2>
<p>Bağlı bilgisayarların adları, istekler, oturumlar ve iletilmeyi bekleyen
mesajlar yalnızca bellekte tutulur. Bir bilgisayar 30 saniye boyunca sunucuya
ulaşmazsa ya da sunucu yeniden başlarsa bunlar silinir.</p>

<h2>IP adresleri ve günlük</h2>
<p>Sunucuyu aşırı isteklere karşı korumak için IP adresleri (IPv6'da /64 ağı)
yalnızca bellekte tutulur: açık bağlantılar sürdükçe ve sayaç olarak en fazla bir
saat. Sunucunun günlüğüne cihaz
kimlikleri ve olaylar (kayıt, istek, oturumun bitişi, reddedilen istekler)
yazılır; IP adresleri, belirteçler, parola kanıtları, cihaz anahtarları ve oturum
açıklamaları yazılmaz. Günlüğün ne kadar saklanacağına sunucuyu işleten karar
verir.</p>

<h2>Hesap</h2>
<p>Hesap isteğe bağlıdır. Giriş sayfasında yazdığın ad ve e-posta adresi,
hesabın açıldığı zamanla birlikte saklanır. E-posta adresi doğrulanmaz ve ona
hiçbir şey gönderilmez. Uygulamanın oturum belirteçlerinin yalnızca SHA-256
özeti tutulur. Uygulama biten her oturum için süresini, rolünü (bağlanan ya da
bağlanılan bilgisayar), platformunu ve sürümünü hesabına bildirir.</p>
<p>Bu veriler hesabını silene kadar saklanır. Uygulamadaki "Hesabımı sil" adını,
e-posta adresini, belirteçlerini ve kullanım kayıtlarını hemen ve tümüyle siler.
"Çıkış yap" yalnızca o bilgisayardaki belirteci geçersiz kılar. Giriş kodları en
fazla 10 dakika geçerlidir ve süresi dolunca silinir.</p>

<h2>Başka sunucular</h2>
<p>Uygulama, bilgisayarlar arasında doğrudan bağlantı kurabilmek için ayarlarında
tanımlı STUN sunucularına başvurabilir; bu sunucular bilgisayarının IP adresini
görür. Bu sunucunun onlarla bir veri alışverişi yoktur.</p>

<h2>Hakların</h2>
<p>KVKK'nın 11. maddesindeki haklarını (verilerin hakkında bilgi isteme, düzeltme,
silme ve diğerleri) kullanmak için bu sunucuyu işleten kişi ya da kuruma
başvurabilirsin. Hesap verilerini uygulamadaki "Hesabımı sil" ile kendin de
silebilirsin.</p>

<footer><a href="kullanim-kosullari.html">Kullanım Koşulları</a></footer>)";

// It links back with the relative "gizlilik.html", which resolves only because both pages are
// served from the same "legal/" folder. Its promise that excessive requests are limited rests on
// the AddressLimits check in HttpsSite::handle.
constexpr std::string_view kTermsBody = R"(<h1>Kullanım Koşulları</h1>
<p>Bu sunucu, KeloRemote uygulamalarının birbirini bulup doğrudan bağlanması için
kendi kendine barındırılan bir sinyal sunucusudur. Onu çalıştıran kişi ya da
kurum tarafından sağlanır.</p>

<h2>Kullanım</h2>
<ul>
<li>Yalnızca bağlanmana izin verilen bilgisayarlara bağlan. Uzaktaki bilgisayarın
kullanıcısı her isteği onaylar ya da reddeder; gözetimsiz erişim parolasını yalnızca
yetkili kişilerle paylaş.</li>
<li>Sunucuyu aşırı isteklerle yormak, başkalarının bağlanmasını engellemeye ya da
başkalarının cihaz kimliklerini ele geçirmeye çalışmak yasaktır. Sunucu bu tür
istekleri sınırlar ve reddeder.</li>
<li>Hesap açarken kendi adını ve e-posta adresini yaz. Hesabını istediğin an
uygulamadan silebilirsin.</li>
</ul>

<h2>Sorumluluk</h2>
<p>Hizmet olduğu gibi sunulur. Kesintisiz çalışacağı, her bağlantının kurulacağı ya
da kayıtların hiç kaybolmayacağı garanti edilmez. Sunucu yeniden başladığında
süren bağlantılar yeniden kurulur.</p>

<h2>Kişisel veriler</h2>
<p>Hangi verilerin ne kadar süre tutulduğu <a href="gizlilik.html">Gizlilik ve
KVKK</a> sayfasında anlatılır.</p>

<p>Bu koşullar değişirse güncel hâli bu sayfada yayımlanır.</p>)";

// This stricter test is not the one in https_site.cpp: s must be longer than the suffix and have a
// '/' right before it. So "/site/legal/gizlilik.html" matches. The bare "legal/gizlilik.html" does
// not, and neither does "xlegal/gizlilik.html".
bool endsWith(std::string_view s, std::string_view suffix) {
  // The strict > keeps the index of the character before the suffix at 0 or more. For
  // "/legal/gizlilik.html" (20 characters) against the 19-character name, that index is 0, and the
  // character there is '/'.
  return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix &&
         s[s.size() - suffix.size() - 1] == '/';
}
}  // namespace

// Each call on a matching path calls htmlPage again; nothing is cached.
std::optional<std::string> LegalPages::forPath(std::string_view path) {
  // The title is passed apart from the body, which carries its own h1 heading.
  if (endsWith(path, kPrivacy)) return htmlPage("Gizlilik ve KVKK", kPrivacyBody);
  if (endsWith(path, kTerms)) return htmlPage("Kullanım Koşulları", kTermsBody);
  return std::nullopt;
}

}  // namespace kelo::server
