/*
 * Holds the built-in launcher messages, English first and then nine translations, each with the
 * locale prefixes it serves. addDefaultMessages fills in every message the description leaves
 * open: English texts go into the main UTF-16 entries, and translations go into locale groups
 * placed ahead of the description's own groups. It must run while the entries are still being
 * built, and it reports what it added in a DefaultsUsed, which defaultsLine turns into one line of
 * text. isDefaultText lets the inspector tell whether a stored value equals the built-in text for
 * its place. Texts are kept as UTF-8 literals and converted to UTF-16 only when used.
 */
#include "DefaultMessages.h"

#include "IdNames.h"
#include "Text.h"
#include "overlay/ConfigIds.h"

#include <algorithm>
#include <set>

namespace cvlpack {

// Every message a launcher can show, in English and translated. Placeholders
// stay as the launchers fill them: "{0}" (the first one is replaced), "%S" in
// the runtime choice texts (the bits, "64"), and the four floating-point
// conversions of the download line (megabytes received, megabytes in all,
// percent, kilobytes per second), "%%" for a percent sign there. The choice
// dialog appends " (" + installerMinVersionLabel + " 1.8, " ... ")" itself.
// Ids the launchers carry but never show (20015, 20017) have none.
const std::vector<DefaultLanguage>& defaultLanguages() {
    // A function-local static, built once on the first call and returned by reference. English
    // must stay first and keep an empty prefix list: addDefaultMessages takes languages.front() as
    // the main texts, and isDefaultText picks a language without prefixes for values outside
    // groups. A new message id has to be added to English for it to be defaulted at all, because
    // only English decides which ids count as used; translations then follow for the ids they
    // list. In each translation, the download line must keep its four conversions in the English
    // order, and "%S" and "{0}" must stay.
    static const std::vector<DefaultLanguage> languages = {
        {"English",
         {},
         {
             {ConfigId::messageErrorCaption, "Error"},
             {ConfigId::messageNoJvm, "No JVM could be found on your system.\nPlease define VELTO_JAVA_HOME\nto point to an installed JDK or JRE or download a JRE from\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "The JVM found in your path is damaged.\nPlease reinstall or define VELTO_JAVA_HOME\nto point to an installed JDK or JRE."},
             {ConfigId::messageEnvJvmUnusable, "The {0} environment variable does not\npoint to a working JDK or JRE."},
             {ConfigId::messageJvmAtDamaged, "The JVM found at {0} is damaged.\nPlease reinstall or define VELTO_JAVA_HOME\nto point to an installed JDK or JRE."},
             {ConfigId::messageJvmStartFailed, "The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or firewall tool could block the execution."},
             {ConfigId::messageClassPathMissing, "File or directory {0} not found or empty\n"},
             {ConfigId::messageWrongParameters, "Wrong Parameter Usage"},
             {ConfigId::messageEnvVarUndefined, "The environment variable {0} has to be defined"},
             {ConfigId::messageInternalError, "An internal error occurred (error code: {0})"},
             {ConfigId::messageMainClassNotFound, "Couldn't load main class."},
             {ConfigId::messageMainMethodNotFound, "Main method not found."},
             {ConfigId::messageErrorTitle, "Error"},
             {ConfigId::messageOk, "Ok"},
             {ConfigId::messageStartupError, "An error occurred while starting up {0}:"},
             {ConfigId::messageNoTempDir, "You must be at least Poweruser to run this program."},
             {ConfigId::messageNoSuitableJvm, "No JVM could be found on your system.\nPlease define VELTO_JAVA_HOME\nto point to an installed {0}-bit JDK or JRE or download a JRE from\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "The {0} environment variable does not\npoint to a working 32-bit JDK or JRE."},
             {ConfigId::messageEnvJvmUnusable64, "The {0} environment variable does not\npoint to a working 64-bit JDK or JRE."},
             {ConfigId::messageJvmAtDamaged32, "The JVM found at {0} is damaged.\nPlease reinstall or define VELTO_JAVA_HOME\nto point to an installed 32-bit JDK or JRE."},
             {ConfigId::messageJvmAtDamaged64, "The JVM found at {0} is damaged.\nPlease reinstall or define VELTO_JAVA_HOME\nto point to an installed 64-bit JDK or JRE."},
             {ConfigId::installerDownloadText, "Downloading a Java runtime for the installer. This can take a few minutes."},
             {ConfigId::installerNoInternet, "The Java runtime cannot be downloaded: the internet functions of Windows are not available. Please install a 64-bit Java runtime and run the installer again."},
             {ConfigId::installerDownloadFailed, "The Java runtime could not be downloaded. Please check your internet connection and run the installer again."},
             {ConfigId::installerJavaFileTitle, "Select java.exe of a Java runtime"},
             {ConfigId::installerChoiceWithDownload, "No suitable %S-bit Java runtime was found on this computer. Download one now, or locate java.exe of an installed runtime."},
             {ConfigId::installerChoiceWithoutDownload, "No suitable %S-bit Java runtime was found on this computer. Please locate java.exe of an installed runtime."},
             {ConfigId::installerProgressText, "Preparing the installation. Please wait."},
             {ConfigId::installerDownloadProgress, "%.1f MB of %.1f MB (%.0f%%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Connecting to the download server..."},
             {ConfigId::installerDownloadButton, "Download"},
             {ConfigId::installerLocateButton, "Locate..."},
             {ConfigId::installerCancelButton, "Cancel"},
             {ConfigId::installerTitle, "Setup"},
             {ConfigId::installerWindowTimeout, "The installer did not start in time. Please close other programs and run the installer again."},
             {ConfigId::installerCorrupted, "The installer file is damaged or incomplete. Please download it again."},
             {ConfigId::installerDiskFull, "There is not enough free disk space to unpack the installer. Please free some space on the drive of your temporary folder and run the installer again."},
             {ConfigId::installerMinVersionLabel, "minimum version"},
             {ConfigId::installerMaxVersionLabel, "maximum version"},
         }},
        {"German",
         {"de"},
         {
             {ConfigId::messageErrorCaption, "Fehler"},
             {ConfigId::messageNoJvm, "Auf Ihrem System wurde keine JVM gefunden.\nBitte setzen Sie VELTO_JAVA_HOME\nauf ein installiertes JDK oder JRE oder laden Sie ein JRE herunter von\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "Die in Ihrem Pfad gefundene JVM ist beschädigt.\nBitte installieren Sie sie neu oder setzen Sie VELTO_JAVA_HOME\nauf ein installiertes JDK oder JRE."},
             {ConfigId::messageEnvJvmUnusable, "Die Umgebungsvariable {0} verweist nicht\nauf ein funktionierendes JDK oder JRE."},
             {ConfigId::messageJvmAtDamaged, "Die JVM unter {0} ist beschädigt.\nBitte installieren Sie sie neu oder setzen Sie VELTO_JAVA_HOME\nauf ein installiertes JDK oder JRE."},
             {ConfigId::messageJvmStartFailed, "Die JVM konnte nicht gestartet werden. Möglicherweise ist die maximale Heap-Größe (-Xmx) zu groß, oder ein Antiviren- oder Firewall-Programm blockiert die Ausführung."},
             {ConfigId::messageClassPathMissing, "Datei oder Verzeichnis {0} nicht gefunden oder leer\n"},
             {ConfigId::messageWrongParameters, "Falsche Verwendung der Parameter"},
             {ConfigId::messageEnvVarUndefined, "Die Umgebungsvariable {0} muss definiert sein"},
             {ConfigId::messageInternalError, "Ein interner Fehler ist aufgetreten (Fehlercode: {0})"},
             {ConfigId::messageMainClassNotFound, "Die Hauptklasse konnte nicht geladen werden."},
             {ConfigId::messageMainMethodNotFound, "Die Main-Methode wurde nicht gefunden."},
             {ConfigId::messageErrorTitle, "Fehler"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "Beim Starten von {0} ist ein Fehler aufgetreten:"},
             {ConfigId::messageNoTempDir, "Sie benötigen mindestens Hauptbenutzerrechte, um dieses Programm auszuführen."},
             {ConfigId::messageNoSuitableJvm, "Auf Ihrem System wurde keine JVM gefunden.\nBitte setzen Sie VELTO_JAVA_HOME\nauf ein installiertes {0}-Bit-JDK oder -JRE oder laden Sie ein JRE herunter von\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "Die Umgebungsvariable {0} verweist nicht\nauf ein funktionierendes 32-Bit-JDK oder -JRE."},
             {ConfigId::messageEnvJvmUnusable64, "Die Umgebungsvariable {0} verweist nicht\nauf ein funktionierendes 64-Bit-JDK oder -JRE."},
             {ConfigId::messageJvmAtDamaged32, "Die JVM unter {0} ist beschädigt.\nBitte installieren Sie sie neu oder setzen Sie VELTO_JAVA_HOME\nauf ein installiertes 32-Bit-JDK oder -JRE."},
             {ConfigId::messageJvmAtDamaged64, "Die JVM unter {0} ist beschädigt.\nBitte installieren Sie sie neu oder setzen Sie VELTO_JAVA_HOME\nauf ein installiertes 64-Bit-JDK oder -JRE."},
             {ConfigId::installerDownloadText, "Eine Java-Laufzeitumgebung für das Installationsprogramm wird heruntergeladen. Das kann einige Minuten dauern."},
             {ConfigId::installerNoInternet, "Die Java-Laufzeitumgebung kann nicht heruntergeladen werden: Die Internetfunktionen von Windows sind nicht verfügbar. Bitte installieren Sie eine 64-Bit-Java-Laufzeitumgebung und starten Sie das Installationsprogramm erneut."},
             {ConfigId::installerDownloadFailed, "Die Java-Laufzeitumgebung konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und starten Sie das Installationsprogramm erneut."},
             {ConfigId::installerJavaFileTitle, "java.exe einer Java-Laufzeitumgebung auswählen"},
             {ConfigId::installerChoiceWithDownload, "Auf diesem Computer wurde keine passende %S-Bit-Java-Laufzeitumgebung gefunden. Laden Sie jetzt eine herunter oder wählen Sie java.exe einer installierten Laufzeitumgebung aus."},
             {ConfigId::installerChoiceWithoutDownload, "Auf diesem Computer wurde keine passende %S-Bit-Java-Laufzeitumgebung gefunden. Bitte wählen Sie java.exe einer installierten Laufzeitumgebung aus."},
             {ConfigId::installerProgressText, "Die Installation wird vorbereitet. Bitte warten."},
             {ConfigId::installerDownloadProgress, "%.1f MB von %.1f MB (%.0f %%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Verbindung zum Download-Server wird hergestellt..."},
             {ConfigId::installerDownloadButton, "Download"},
             {ConfigId::installerLocateButton, "Suchen..."},
             {ConfigId::installerCancelButton, "Abbrechen"},
             {ConfigId::installerTitle, "Installation"},
             {ConfigId::installerWindowTimeout, "Das Installationsprogramm ist nicht rechtzeitig gestartet. Bitte schließen Sie andere Programme und starten Sie das Installationsprogramm erneut."},
             {ConfigId::installerCorrupted, "Die Installationsdatei ist beschädigt oder unvollständig. Bitte laden Sie sie erneut herunter."},
             {ConfigId::installerDiskFull, "Es ist nicht genügend Speicherplatz frei, um das Installationsprogramm zu entpacken. Bitte schaffen Sie Platz auf dem Laufwerk Ihres temporären Ordners und starten Sie das Installationsprogramm erneut."},
             {ConfigId::installerMinVersionLabel, "Mindestversion"},
             {ConfigId::installerMaxVersionLabel, "Höchstversion"},
         }},
        {"French",
         {"fr"},
         {
             {ConfigId::messageErrorCaption, "Erreur"},
             {ConfigId::messageNoJvm, "Aucune JVM n'a été trouvée sur votre système.\nVeuillez définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE installé, ou téléchargez un JRE depuis\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "La JVM trouvée dans votre chemin d'accès est endommagée.\nVeuillez la réinstaller ou définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE installé."},
             {ConfigId::messageEnvJvmUnusable, "La variable d'environnement {0} ne désigne pas\nun JDK ou JRE en état de marche."},
             {ConfigId::messageJvmAtDamaged, "La JVM trouvée dans {0} est endommagée.\nVeuillez la réinstaller ou définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE installé."},
             {ConfigId::messageJvmStartFailed, "La JVM n'a pas pu être démarrée. La taille maximale du tas (-Xmx) est peut-être trop grande, ou un antivirus ou un pare-feu bloque peut-être l'exécution."},
             {ConfigId::messageClassPathMissing, "Fichier ou répertoire {0} introuvable ou vide\n"},
             {ConfigId::messageWrongParameters, "Utilisation incorrecte des paramètres"},
             {ConfigId::messageEnvVarUndefined, "La variable d'environnement {0} doit être définie"},
             {ConfigId::messageInternalError, "Une erreur interne s'est produite (code d'erreur : {0})"},
             {ConfigId::messageMainClassNotFound, "Impossible de charger la classe principale."},
             {ConfigId::messageMainMethodNotFound, "Méthode main introuvable."},
             {ConfigId::messageErrorTitle, "Erreur"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "Une erreur s'est produite au démarrage de {0} :"},
             {ConfigId::messageNoTempDir, "Vous devez être au moins utilisateur avec pouvoir pour exécuter ce programme."},
             {ConfigId::messageNoSuitableJvm, "Aucune JVM n'a été trouvée sur votre système.\nVeuillez définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE {0} bits installé, ou téléchargez un JRE depuis\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "La variable d'environnement {0} ne désigne pas\nun JDK ou JRE 32 bits en état de marche."},
             {ConfigId::messageEnvJvmUnusable64, "La variable d'environnement {0} ne désigne pas\nun JDK ou JRE 64 bits en état de marche."},
             {ConfigId::messageJvmAtDamaged32, "La JVM trouvée dans {0} est endommagée.\nVeuillez la réinstaller ou définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE 32 bits installé."},
             {ConfigId::messageJvmAtDamaged64, "La JVM trouvée dans {0} est endommagée.\nVeuillez la réinstaller ou définir VELTO_JAVA_HOME\npour désigner un JDK ou JRE 64 bits installé."},
             {ConfigId::installerDownloadText, "Téléchargement d'un environnement d'exécution Java pour le programme d'installation. Cela peut prendre quelques minutes."},
             {ConfigId::installerNoInternet, "L'environnement d'exécution Java ne peut pas être téléchargé : les fonctions Internet de Windows ne sont pas disponibles. Veuillez installer un environnement d'exécution Java 64 bits et relancer le programme d'installation."},
             {ConfigId::installerDownloadFailed, "L'environnement d'exécution Java n'a pas pu être téléchargé. Veuillez vérifier votre connexion Internet et relancer le programme d'installation."},
             {ConfigId::installerJavaFileTitle, "Sélectionnez le fichier java.exe d'un environnement d'exécution Java"},
             {ConfigId::installerChoiceWithDownload, "Aucun environnement d'exécution Java %S bits adapté n'a été trouvé sur cet ordinateur. Téléchargez-en un maintenant ou indiquez le fichier java.exe d'un environnement installé."},
             {ConfigId::installerChoiceWithoutDownload, "Aucun environnement d'exécution Java %S bits adapté n'a été trouvé sur cet ordinateur. Veuillez indiquer le fichier java.exe d'un environnement installé."},
             {ConfigId::installerProgressText, "Préparation de l'installation. Veuillez patienter."},
             {ConfigId::installerDownloadProgress, "%.1f Mo sur %.1f Mo (%.0f %%), %.0f Ko/s"},
             {ConfigId::installerConnecting, "Connexion au serveur de téléchargement..."},
             {ConfigId::installerDownloadButton, "Télécharger"},
             {ConfigId::installerLocateButton, "Parcourir..."},
             {ConfigId::installerCancelButton, "Annuler"},
             {ConfigId::installerTitle, "Installation"},
             {ConfigId::installerWindowTimeout, "Le programme d'installation n'a pas démarré à temps. Veuillez fermer les autres programmes et relancer le programme d'installation."},
             {ConfigId::installerCorrupted, "Le fichier d'installation est endommagé ou incomplet. Veuillez le télécharger à nouveau."},
             {ConfigId::installerDiskFull, "L'espace disque disponible est insuffisant pour décompresser le programme d'installation. Veuillez libérer de l'espace sur le lecteur de votre dossier temporaire et relancer le programme d'installation."},
             {ConfigId::installerMinVersionLabel, "version minimale"},
             {ConfigId::installerMaxVersionLabel, "version maximale"},
         }},
        {"Spanish",
         {"es"},
         {
             {ConfigId::messageErrorCaption, "Error"},
             {ConfigId::messageNoJvm, "No se encontró ninguna JVM en su sistema.\nDefina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE instalado, o descargue un JRE de\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "La JVM encontrada en su ruta está dañada.\nVuelva a instalarla o defina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE instalado."},
             {ConfigId::messageEnvJvmUnusable, "La variable de entorno {0} no apunta\na un JDK o JRE que funcione."},
             {ConfigId::messageJvmAtDamaged, "La JVM encontrada en {0} está dañada.\nVuelva a instalarla o defina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE instalado."},
             {ConfigId::messageJvmStartFailed, "No se pudo iniciar la JVM. Puede que el tamaño máximo del heap (-Xmx) sea demasiado grande o que un antivirus o un cortafuegos bloquee la ejecución."},
             {ConfigId::messageClassPathMissing, "No se encontró el archivo o directorio {0}, o está vacío\n"},
             {ConfigId::messageWrongParameters, "Uso incorrecto de los parámetros"},
             {ConfigId::messageEnvVarUndefined, "Debe definirse la variable de entorno {0}"},
             {ConfigId::messageInternalError, "Se produjo un error interno (código de error: {0})"},
             {ConfigId::messageMainClassNotFound, "No se pudo cargar la clase principal."},
             {ConfigId::messageMainMethodNotFound, "No se encontró el método main."},
             {ConfigId::messageErrorTitle, "Error"},
             {ConfigId::messageOk, "Aceptar"},
             {ConfigId::messageStartupError, "Se produjo un error al iniciar {0}:"},
             {ConfigId::messageNoTempDir, "Debe ser al menos usuario avanzado para ejecutar este programa."},
             {ConfigId::messageNoSuitableJvm, "No se encontró ninguna JVM en su sistema.\nDefina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE de {0} bits instalado, o descargue un JRE de\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "La variable de entorno {0} no apunta\na un JDK o JRE de 32 bits que funcione."},
             {ConfigId::messageEnvJvmUnusable64, "La variable de entorno {0} no apunta\na un JDK o JRE de 64 bits que funcione."},
             {ConfigId::messageJvmAtDamaged32, "La JVM encontrada en {0} está dañada.\nVuelva a instalarla o defina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE de 32 bits instalado."},
             {ConfigId::messageJvmAtDamaged64, "La JVM encontrada en {0} está dañada.\nVuelva a instalarla o defina VELTO_JAVA_HOME\npara que apunte a un JDK o JRE de 64 bits instalado."},
             {ConfigId::installerDownloadText, "Descargando un entorno de ejecución de Java para el instalador. Esto puede tardar unos minutos."},
             {ConfigId::installerNoInternet, "No se puede descargar el entorno de ejecución de Java: las funciones de Internet de Windows no están disponibles. Instale un entorno de ejecución de Java de 64 bits y vuelva a ejecutar el instalador."},
             {ConfigId::installerDownloadFailed, "No se pudo descargar el entorno de ejecución de Java. Compruebe su conexión a Internet y vuelva a ejecutar el instalador."},
             {ConfigId::installerJavaFileTitle, "Seleccione el archivo java.exe de un entorno de ejecución de Java"},
             {ConfigId::installerChoiceWithDownload, "No se encontró ningún entorno de ejecución de Java de %S bits adecuado en este equipo. Descargue uno ahora o busque el archivo java.exe de un entorno instalado."},
             {ConfigId::installerChoiceWithoutDownload, "No se encontró ningún entorno de ejecución de Java de %S bits adecuado en este equipo. Busque el archivo java.exe de un entorno instalado."},
             {ConfigId::installerProgressText, "Preparando la instalación. Espere, por favor."},
             {ConfigId::installerDownloadProgress, "%.1f MB de %.1f MB (%.0f %%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Conectando con el servidor de descarga..."},
             {ConfigId::installerDownloadButton, "Descargar"},
             {ConfigId::installerLocateButton, "Buscar..."},
             {ConfigId::installerCancelButton, "Cancelar"},
             {ConfigId::installerTitle, "Instalación"},
             {ConfigId::installerWindowTimeout, "El instalador no se inició a tiempo. Cierre otros programas y vuelva a ejecutar el instalador."},
             {ConfigId::installerCorrupted, "El archivo de instalación está dañado o incompleto. Descárguelo de nuevo."},
             {ConfigId::installerDiskFull, "No hay suficiente espacio libre en disco para descomprimir el instalador. Libere espacio en la unidad de su carpeta temporal y vuelva a ejecutar el instalador."},
             {ConfigId::installerMinVersionLabel, "versión mínima"},
             {ConfigId::installerMaxVersionLabel, "versión máxima"},
         }},
        {"Italian",
         {"it"},
         {
             {ConfigId::messageErrorCaption, "Errore"},
             {ConfigId::messageNoJvm, "Nessuna JVM trovata nel sistema.\nDefinire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE installato, oppure scaricare un JRE da\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "La JVM trovata nel percorso è danneggiata.\nReinstallarla o definire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE installato."},
             {ConfigId::messageEnvJvmUnusable, "La variabile d'ambiente {0} non punta\na un JDK o JRE funzionante."},
             {ConfigId::messageJvmAtDamaged, "La JVM trovata in {0} è danneggiata.\nReinstallarla o definire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE installato."},
             {ConfigId::messageJvmStartFailed, "Impossibile avviare la JVM. La dimensione massima dello heap (-Xmx) potrebbe essere troppo grande, oppure un antivirus o un firewall potrebbe bloccarne l'esecuzione."},
             {ConfigId::messageClassPathMissing, "File o cartella {0} non trovato o vuoto\n"},
             {ConfigId::messageWrongParameters, "Uso errato dei parametri"},
             {ConfigId::messageEnvVarUndefined, "La variabile d'ambiente {0} deve essere definita"},
             {ConfigId::messageInternalError, "Si è verificato un errore interno (codice di errore: {0})"},
             {ConfigId::messageMainClassNotFound, "Impossibile caricare la classe principale."},
             {ConfigId::messageMainMethodNotFound, "Metodo main non trovato."},
             {ConfigId::messageErrorTitle, "Errore"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "Si è verificato un errore durante l'avvio di {0}:"},
             {ConfigId::messageNoTempDir, "Per eseguire questo programma è necessario essere almeno Power User."},
             {ConfigId::messageNoSuitableJvm, "Nessuna JVM trovata nel sistema.\nDefinire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE a {0} bit installato, oppure scaricare un JRE da\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "La variabile d'ambiente {0} non punta\na un JDK o JRE a 32 bit funzionante."},
             {ConfigId::messageEnvJvmUnusable64, "La variabile d'ambiente {0} non punta\na un JDK o JRE a 64 bit funzionante."},
             {ConfigId::messageJvmAtDamaged32, "La JVM trovata in {0} è danneggiata.\nReinstallarla o definire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE a 32 bit installato."},
             {ConfigId::messageJvmAtDamaged64, "La JVM trovata in {0} è danneggiata.\nReinstallarla o definire VELTO_JAVA_HOME\nin modo che punti a un JDK o JRE a 64 bit installato."},
             {ConfigId::installerDownloadText, "Download di un ambiente di esecuzione Java per il programma di installazione in corso. L'operazione può richiedere alcuni minuti."},
             {ConfigId::installerNoInternet, "Impossibile scaricare l'ambiente di esecuzione Java: le funzioni Internet di Windows non sono disponibili. Installare un ambiente di esecuzione Java a 64 bit ed eseguire di nuovo il programma di installazione."},
             {ConfigId::installerDownloadFailed, "Impossibile scaricare l'ambiente di esecuzione Java. Controllare la connessione a Internet ed eseguire di nuovo il programma di installazione."},
             {ConfigId::installerJavaFileTitle, "Selezionare il file java.exe di un ambiente di esecuzione Java"},
             {ConfigId::installerChoiceWithDownload, "Su questo computer non è stato trovato un ambiente di esecuzione Java a %S bit adatto. Scaricarne uno ora oppure indicare il file java.exe di un ambiente installato."},
             {ConfigId::installerChoiceWithoutDownload, "Su questo computer non è stato trovato un ambiente di esecuzione Java a %S bit adatto. Indicare il file java.exe di un ambiente installato."},
             {ConfigId::installerProgressText, "Preparazione dell'installazione in corso. Attendere."},
             {ConfigId::installerDownloadProgress, "%.1f MB di %.1f MB (%.0f%%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Connessione al server di download in corso..."},
             {ConfigId::installerDownloadButton, "Scarica"},
             {ConfigId::installerLocateButton, "Sfoglia..."},
             {ConfigId::installerCancelButton, "Annulla"},
             {ConfigId::installerTitle, "Installazione"},
             {ConfigId::installerWindowTimeout, "Il programma di installazione non si è avviato in tempo. Chiudere gli altri programmi ed eseguire di nuovo il programma di installazione."},
             {ConfigId::installerCorrupted, "Il file di installazione è danneggiato o incompleto. Scaricarlo di nuovo."},
             {ConfigId::installerDiskFull, "Spazio libero su disco insufficiente per estrarre il programma di installazione. Liberare spazio sull'unità della cartella temporanea ed eseguire di nuovo il programma di installazione."},
             {ConfigId::installerMinVersionLabel, "versione minima"},
             {ConfigId::installerMaxVersionLabel, "versione massima"},
         }},
        {"Brazilian Portuguese",
         {"pt_BR"},
         {
             {ConfigId::messageErrorCaption, "Erro"},
             {ConfigId::messageNoJvm, "Nenhuma JVM foi encontrada no seu sistema.\nDefina VELTO_JAVA_HOME\napontando para um JDK ou JRE instalado ou baixe um JRE em\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "A JVM encontrada no seu caminho está danificada.\nReinstale-a ou defina VELTO_JAVA_HOME\napontando para um JDK ou JRE instalado."},
             {ConfigId::messageEnvJvmUnusable, "A variável de ambiente {0} não aponta\npara um JDK ou JRE que funcione."},
             {ConfigId::messageJvmAtDamaged, "A JVM encontrada em {0} está danificada.\nReinstale-a ou defina VELTO_JAVA_HOME\napontando para um JDK ou JRE instalado."},
             {ConfigId::messageJvmStartFailed, "Não foi possível iniciar a JVM. O tamanho máximo do heap (-Xmx) pode ser grande demais, ou um antivírus ou firewall pode estar bloqueando a execução."},
             {ConfigId::messageClassPathMissing, "Arquivo ou diretório {0} não encontrado ou vazio\n"},
             {ConfigId::messageWrongParameters, "Uso incorreto dos parâmetros"},
             {ConfigId::messageEnvVarUndefined, "A variável de ambiente {0} precisa ser definida"},
             {ConfigId::messageInternalError, "Ocorreu um erro interno (código de erro: {0})"},
             {ConfigId::messageMainClassNotFound, "Não foi possível carregar a classe principal."},
             {ConfigId::messageMainMethodNotFound, "Método main não encontrado."},
             {ConfigId::messageErrorTitle, "Erro"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "Ocorreu um erro ao iniciar {0}:"},
             {ConfigId::messageNoTempDir, "Você precisa ser no mínimo Usuário avançado para executar este programa."},
             {ConfigId::messageNoSuitableJvm, "Nenhuma JVM foi encontrada no seu sistema.\nDefina VELTO_JAVA_HOME\napontando para um JDK ou JRE de {0} bits instalado ou baixe um JRE em\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "A variável de ambiente {0} não aponta\npara um JDK ou JRE de 32 bits que funcione."},
             {ConfigId::messageEnvJvmUnusable64, "A variável de ambiente {0} não aponta\npara um JDK ou JRE de 64 bits que funcione."},
             {ConfigId::messageJvmAtDamaged32, "A JVM encontrada em {0} está danificada.\nReinstale-a ou defina VELTO_JAVA_HOME\napontando para um JDK ou JRE de 32 bits instalado."},
             {ConfigId::messageJvmAtDamaged64, "A JVM encontrada em {0} está danificada.\nReinstale-a ou defina VELTO_JAVA_HOME\napontando para um JDK ou JRE de 64 bits instalado."},
             {ConfigId::installerDownloadText, "Baixando um ambiente de execução Java para o instalador. Isso pode levar alguns minutos."},
             {ConfigId::installerNoInternet, "Não é possível baixar o ambiente de execução Java: as funções de internet do Windows não estão disponíveis. Instale um ambiente de execução Java de 64 bits e execute o instalador novamente."},
             {ConfigId::installerDownloadFailed, "Não foi possível baixar o ambiente de execução Java. Verifique sua conexão com a internet e execute o instalador novamente."},
             {ConfigId::installerJavaFileTitle, "Selecione o java.exe de um ambiente de execução Java"},
             {ConfigId::installerChoiceWithDownload, "Nenhum ambiente de execução Java de %S bits adequado foi encontrado neste computador. Baixe um agora ou localize o java.exe de um ambiente instalado."},
             {ConfigId::installerChoiceWithoutDownload, "Nenhum ambiente de execução Java de %S bits adequado foi encontrado neste computador. Localize o java.exe de um ambiente instalado."},
             {ConfigId::installerProgressText, "Preparando a instalação. Aguarde."},
             {ConfigId::installerDownloadProgress, "%.1f MB de %.1f MB (%.0f%%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Conectando ao servidor de download..."},
             {ConfigId::installerDownloadButton, "Baixar"},
             {ConfigId::installerLocateButton, "Localizar..."},
             {ConfigId::installerCancelButton, "Cancelar"},
             {ConfigId::installerTitle, "Instalação"},
             {ConfigId::installerWindowTimeout, "O instalador não foi iniciado a tempo. Feche outros programas e execute o instalador novamente."},
             {ConfigId::installerCorrupted, "O arquivo de instalação está danificado ou incompleto. Baixe-o novamente."},
             {ConfigId::installerDiskFull, "Não há espaço livre suficiente em disco para descompactar o instalador. Libere espaço na unidade da sua pasta temporária e execute o instalador novamente."},
             {ConfigId::installerMinVersionLabel, "versão mínima"},
             {ConfigId::installerMaxVersionLabel, "versão máxima"},
         }},
        {"Polish",
         {"pl"},
         {
             {ConfigId::messageErrorCaption, "Błąd"},
             {ConfigId::messageNoJvm, "W systemie nie znaleziono maszyny JVM.\nUstaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany JDK lub JRE, albo pobierz JRE ze strony\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "Maszyna JVM znaleziona w ścieżce jest uszkodzona.\nZainstaluj ją ponownie lub ustaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany JDK lub JRE."},
             {ConfigId::messageEnvJvmUnusable, "Zmienna środowiskowa {0} nie wskazuje\ndziałającego JDK lub JRE."},
             {ConfigId::messageJvmAtDamaged, "Maszyna JVM znaleziona w {0} jest uszkodzona.\nZainstaluj ją ponownie lub ustaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany JDK lub JRE."},
             {ConfigId::messageJvmStartFailed, "Nie można uruchomić maszyny JVM. Maksymalny rozmiar sterty (-Xmx) może być zbyt duży albo program antywirusowy lub zapora sieciowa może blokować uruchomienie."},
             {ConfigId::messageClassPathMissing, "Nie znaleziono pliku lub katalogu {0} albo jest on pusty\n"},
             {ConfigId::messageWrongParameters, "Nieprawidłowe użycie parametrów"},
             {ConfigId::messageEnvVarUndefined, "Zmienna środowiskowa {0} musi być zdefiniowana"},
             {ConfigId::messageInternalError, "Wystąpił błąd wewnętrzny (kod błędu: {0})"},
             {ConfigId::messageMainClassNotFound, "Nie można załadować klasy głównej."},
             {ConfigId::messageMainMethodNotFound, "Nie znaleziono metody main."},
             {ConfigId::messageErrorTitle, "Błąd"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "Podczas uruchamiania {0} wystąpił błąd:"},
             {ConfigId::messageNoTempDir, "Aby uruchomić ten program, musisz być co najmniej użytkownikiem zaawansowanym."},
             {ConfigId::messageNoSuitableJvm, "W systemie nie znaleziono maszyny JVM.\nUstaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany {0}-bitowy JDK lub JRE, albo pobierz JRE ze strony\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "Zmienna środowiskowa {0} nie wskazuje\ndziałającego 32-bitowego JDK lub JRE."},
             {ConfigId::messageEnvJvmUnusable64, "Zmienna środowiskowa {0} nie wskazuje\ndziałającego 64-bitowego JDK lub JRE."},
             {ConfigId::messageJvmAtDamaged32, "Maszyna JVM znaleziona w {0} jest uszkodzona.\nZainstaluj ją ponownie lub ustaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany 32-bitowy JDK lub JRE."},
             {ConfigId::messageJvmAtDamaged64, "Maszyna JVM znaleziona w {0} jest uszkodzona.\nZainstaluj ją ponownie lub ustaw zmienną VELTO_JAVA_HOME\ntak, aby wskazywała zainstalowany 64-bitowy JDK lub JRE."},
             {ConfigId::installerDownloadText, "Pobieranie środowiska uruchomieniowego Java dla instalatora. Może to potrwać kilka minut."},
             {ConfigId::installerNoInternet, "Nie można pobrać środowiska uruchomieniowego Java: funkcje internetowe systemu Windows są niedostępne. Zainstaluj 64-bitowe środowisko uruchomieniowe Java i uruchom instalator ponownie."},
             {ConfigId::installerDownloadFailed, "Nie udało się pobrać środowiska uruchomieniowego Java. Sprawdź połączenie z internetem i uruchom instalator ponownie."},
             {ConfigId::installerJavaFileTitle, "Wybierz plik java.exe środowiska uruchomieniowego Java"},
             {ConfigId::installerChoiceWithDownload, "Na tym komputerze nie znaleziono odpowiedniego %S-bitowego środowiska uruchomieniowego Java. Pobierz je teraz albo wskaż plik java.exe zainstalowanego środowiska."},
             {ConfigId::installerChoiceWithoutDownload, "Na tym komputerze nie znaleziono odpowiedniego %S-bitowego środowiska uruchomieniowego Java. Wskaż plik java.exe zainstalowanego środowiska."},
             {ConfigId::installerProgressText, "Przygotowywanie instalacji. Proszę czekać."},
             {ConfigId::installerDownloadProgress, "%.1f MB z %.1f MB (%.0f%%), %.0f KB/s"},
             {ConfigId::installerConnecting, "Łączenie z serwerem pobierania..."},
             {ConfigId::installerDownloadButton, "Pobierz"},
             {ConfigId::installerLocateButton, "Wskaż..."},
             {ConfigId::installerCancelButton, "Anuluj"},
             {ConfigId::installerTitle, "Instalator"},
             {ConfigId::installerWindowTimeout, "Instalator nie uruchomił się w wymaganym czasie. Zamknij inne programy i uruchom instalator ponownie."},
             {ConfigId::installerCorrupted, "Plik instalacyjny jest uszkodzony lub niekompletny. Pobierz go ponownie."},
             {ConfigId::installerDiskFull, "Za mało wolnego miejsca na dysku, aby rozpakować instalator. Zwolnij miejsce na dysku z folderem tymczasowym i uruchom instalator ponownie."},
             {ConfigId::installerMinVersionLabel, "wersja minimalna"},
             {ConfigId::installerMaxVersionLabel, "wersja maksymalna"},
         }},
        {"Russian",
         {"ru"},
         {
             {ConfigId::messageErrorCaption, "Ошибка"},
             {ConfigId::messageNoJvm, "В системе не найдена JVM.\nЗадайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный JDK или JRE, или загрузите JRE с сайта\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "JVM, найденная в пути поиска, повреждена.\nПереустановите её или задайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный JDK или JRE."},
             {ConfigId::messageEnvJvmUnusable, "Переменная среды {0} не указывает\nна работающий JDK или JRE."},
             {ConfigId::messageJvmAtDamaged, "JVM в {0} повреждена.\nПереустановите её или задайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный JDK или JRE."},
             {ConfigId::messageJvmStartFailed, "Не удалось запустить JVM. Возможно, максимальный размер кучи (-Xmx) слишком велик или антивирус либо брандмауэр блокирует запуск."},
             {ConfigId::messageClassPathMissing, "Файл или каталог {0} не найден или пуст\n"},
             {ConfigId::messageWrongParameters, "Неверное использование параметров"},
             {ConfigId::messageEnvVarUndefined, "Необходимо задать переменную среды {0}"},
             {ConfigId::messageInternalError, "Произошла внутренняя ошибка (код ошибки: {0})"},
             {ConfigId::messageMainClassNotFound, "Не удалось загрузить главный класс."},
             {ConfigId::messageMainMethodNotFound, "Метод main не найден."},
             {ConfigId::messageErrorTitle, "Ошибка"},
             {ConfigId::messageOk, "ОК"},
             {ConfigId::messageStartupError, "При запуске {0} произошла ошибка:"},
             {ConfigId::messageNoTempDir, "Для запуска этой программы нужны права не ниже опытного пользователя."},
             {ConfigId::messageNoSuitableJvm, "В системе не найдена JVM.\nЗадайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный {0}-разрядный JDK или JRE, или загрузите JRE с сайта\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "Переменная среды {0} не указывает\nна работающий 32-разрядный JDK или JRE."},
             {ConfigId::messageEnvJvmUnusable64, "Переменная среды {0} не указывает\nна работающий 64-разрядный JDK или JRE."},
             {ConfigId::messageJvmAtDamaged32, "JVM в {0} повреждена.\nПереустановите её или задайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный 32-разрядный JDK или JRE."},
             {ConfigId::messageJvmAtDamaged64, "JVM в {0} повреждена.\nПереустановите её или задайте переменную VELTO_JAVA_HOME,\nуказывающую на установленный 64-разрядный JDK или JRE."},
             {ConfigId::installerDownloadText, "Загрузка среды выполнения Java для программы установки. Это может занять несколько минут."},
             {ConfigId::installerNoInternet, "Не удаётся загрузить среду выполнения Java: интернет-функции Windows недоступны. Установите 64-разрядную среду выполнения Java и снова запустите программу установки."},
             {ConfigId::installerDownloadFailed, "Не удалось загрузить среду выполнения Java. Проверьте подключение к интернету и снова запустите программу установки."},
             {ConfigId::installerJavaFileTitle, "Выберите файл java.exe среды выполнения Java"},
             {ConfigId::installerChoiceWithDownload, "На этом компьютере не найдена подходящая %S-разрядная среда выполнения Java. Загрузите её сейчас или укажите файл java.exe установленной среды."},
             {ConfigId::installerChoiceWithoutDownload, "На этом компьютере не найдена подходящая %S-разрядная среда выполнения Java. Укажите файл java.exe установленной среды."},
             {ConfigId::installerProgressText, "Подготовка к установке. Подождите."},
             {ConfigId::installerDownloadProgress, "%.1f МБ из %.1f МБ (%.0f%%), %.0f КБ/с"},
             {ConfigId::installerConnecting, "Подключение к серверу загрузки..."},
             {ConfigId::installerDownloadButton, "Загрузить"},
             {ConfigId::installerLocateButton, "Обзор..."},
             {ConfigId::installerCancelButton, "Отмена"},
             {ConfigId::installerTitle, "Установка"},
             {ConfigId::installerWindowTimeout, "Программа установки не запустилась вовремя. Закройте другие программы и снова запустите программу установки."},
             {ConfigId::installerCorrupted, "Файл установки повреждён или неполон. Загрузите его заново."},
             {ConfigId::installerDiskFull, "Недостаточно свободного места на диске для распаковки программы установки. Освободите место на диске с временной папкой и снова запустите программу установки."},
             {ConfigId::installerMinVersionLabel, "минимальная версия"},
             {ConfigId::installerMaxVersionLabel, "максимальная версия"},
         }},
        {"Japanese",
         {"ja"},
         {
             {ConfigId::messageErrorCaption, "エラー"},
             {ConfigId::messageNoJvm, "システムに JVM が見つかりませんでした。\nインストール済みの JDK または JRE を指すように VELTO_JAVA_HOME を設定するか、\n次のサイトから JRE をダウンロードしてください:\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "パスで見つかった JVM は破損しています。\n再インストールするか、インストール済みの JDK または JRE を指すように\nVELTO_JAVA_HOME を設定してください。"},
             {ConfigId::messageEnvJvmUnusable, "環境変数 {0} が\n正常に動作する JDK または JRE を指していません。"},
             {ConfigId::messageJvmAtDamaged, "{0} で見つかった JVM は破損しています。\n再インストールするか、インストール済みの JDK または JRE を指すように\nVELTO_JAVA_HOME を設定してください。"},
             {ConfigId::messageJvmStartFailed, "JVM を起動できませんでした。最大ヒープ サイズ (-Xmx) が大きすぎるか、ウイルス対策ソフトまたはファイアウォールが実行をブロックしている可能性があります。"},
             {ConfigId::messageClassPathMissing, "ファイルまたはディレクトリ {0} が見つからないか、空です\n"},
             {ConfigId::messageWrongParameters, "パラメーターの使い方が正しくありません"},
             {ConfigId::messageEnvVarUndefined, "環境変数 {0} を定義する必要があります"},
             {ConfigId::messageInternalError, "内部エラーが発生しました (エラー コード: {0})"},
             {ConfigId::messageMainClassNotFound, "メイン クラスを読み込めませんでした。"},
             {ConfigId::messageMainMethodNotFound, "main メソッドが見つかりません。"},
             {ConfigId::messageErrorTitle, "エラー"},
             {ConfigId::messageOk, "OK"},
             {ConfigId::messageStartupError, "{0} の起動中にエラーが発生しました:"},
             {ConfigId::messageNoTempDir, "このプログラムを実行するには、Power Users 以上の権限が必要です。"},
             {ConfigId::messageNoSuitableJvm, "システムに JVM が見つかりませんでした。\nインストール済みの {0} ビットの JDK または JRE を指すように VELTO_JAVA_HOME を設定するか、\n次のサイトから JRE をダウンロードしてください:\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "環境変数 {0} が\n正常に動作する 32 ビットの JDK または JRE を指していません。"},
             {ConfigId::messageEnvJvmUnusable64, "環境変数 {0} が\n正常に動作する 64 ビットの JDK または JRE を指していません。"},
             {ConfigId::messageJvmAtDamaged32, "{0} で見つかった JVM は破損しています。\n再インストールするか、インストール済みの 32 ビットの JDK または JRE を指すように\nVELTO_JAVA_HOME を設定してください。"},
             {ConfigId::messageJvmAtDamaged64, "{0} で見つかった JVM は破損しています。\n再インストールするか、インストール済みの 64 ビットの JDK または JRE を指すように\nVELTO_JAVA_HOME を設定してください。"},
             {ConfigId::installerDownloadText, "インストーラー用の Java ランタイムをダウンロードしています。数分かかることがあります。"},
             {ConfigId::installerNoInternet, "Java ランタイムをダウンロードできません。Windows のインターネット機能を利用できません。64 ビットの Java ランタイムをインストールしてから、インストーラーをもう一度実行してください。"},
             {ConfigId::installerDownloadFailed, "Java ランタイムをダウンロードできませんでした。インターネット接続を確認してから、インストーラーをもう一度実行してください。"},
             {ConfigId::installerJavaFileTitle, "Java ランタイムの java.exe を選択してください"},
             {ConfigId::installerChoiceWithDownload, "このコンピューターに適切な %S ビットの Java ランタイムが見つかりませんでした。今すぐダウンロードするか、インストール済みのランタイムの java.exe を指定してください。"},
             {ConfigId::installerChoiceWithoutDownload, "このコンピューターに適切な %S ビットの Java ランタイムが見つかりませんでした。インストール済みのランタイムの java.exe を指定してください。"},
             {ConfigId::installerProgressText, "インストールの準備をしています。しばらくお待ちください。"},
             {ConfigId::installerDownloadProgress, "%.1f MB / %.1f MB (%.0f%%)、%.0f KB/秒"},
             {ConfigId::installerConnecting, "ダウンロード サーバーに接続しています..."},
             {ConfigId::installerDownloadButton, "ダウンロード"},
             {ConfigId::installerLocateButton, "参照..."},
             {ConfigId::installerCancelButton, "キャンセル"},
             {ConfigId::installerTitle, "セットアップ"},
             {ConfigId::installerWindowTimeout, "インストーラーが時間内に起動しませんでした。ほかのプログラムを閉じてから、インストーラーをもう一度実行してください。"},
             {ConfigId::installerCorrupted, "インストーラー ファイルが破損しているか、不完全です。もう一度ダウンロードしてください。"},
             {ConfigId::installerDiskFull, "インストーラーを展開するための空きディスク領域が不足しています。一時フォルダーのあるドライブの空き領域を増やしてから、インストーラーをもう一度実行してください。"},
             {ConfigId::installerMinVersionLabel, "最小バージョン"},
             {ConfigId::installerMaxVersionLabel, "最大バージョン"},
         }},
        {"Simplified Chinese",
         {"zh_CN", "zh_SG"},
         {
             {ConfigId::messageErrorCaption, "错误"},
             {ConfigId::messageNoJvm, "在您的系统上找不到 JVM。\n请将 VELTO_JAVA_HOME 设置为\n已安装的 JDK 或 JRE，或从以下网址下载 JRE：\nhttps://adoptium.net/"},
             {ConfigId::messageJvmInPathDamaged, "在路径中找到的 JVM 已损坏。\n请重新安装，或将 VELTO_JAVA_HOME 设置为\n已安装的 JDK 或 JRE。"},
             {ConfigId::messageEnvJvmUnusable, "环境变量 {0} 未指向\n可用的 JDK 或 JRE。"},
             {ConfigId::messageJvmAtDamaged, "位于 {0} 的 JVM 已损坏。\n请重新安装，或将 VELTO_JAVA_HOME 设置为\n已安装的 JDK 或 JRE。"},
             {ConfigId::messageJvmStartFailed, "无法启动 JVM。最大堆大小 (-Xmx) 可能过大，或者杀毒软件或防火墙可能阻止了运行。"},
             {ConfigId::messageClassPathMissing, "找不到文件或目录 {0}，或其为空\n"},
             {ConfigId::messageWrongParameters, "参数用法错误"},
             {ConfigId::messageEnvVarUndefined, "必须定义环境变量 {0}"},
             {ConfigId::messageInternalError, "发生内部错误（错误代码：{0}）"},
             {ConfigId::messageMainClassNotFound, "无法加载主类。"},
             {ConfigId::messageMainMethodNotFound, "找不到 main 方法。"},
             {ConfigId::messageErrorTitle, "错误"},
             {ConfigId::messageOk, "确定"},
             {ConfigId::messageStartupError, "启动 {0} 时出错："},
             {ConfigId::messageNoTempDir, "您至少需要 Power Users 权限才能运行此程序。"},
             {ConfigId::messageNoSuitableJvm, "在您的系统上找不到 JVM。\n请将 VELTO_JAVA_HOME 设置为\n已安装的 {0} 位 JDK 或 JRE，或从以下网址下载 JRE：\nhttps://adoptium.net/"},
             {ConfigId::messageEnvJvmUnusable32, "环境变量 {0} 未指向\n可用的 32 位 JDK 或 JRE。"},
             {ConfigId::messageEnvJvmUnusable64, "环境变量 {0} 未指向\n可用的 64 位 JDK 或 JRE。"},
             {ConfigId::messageJvmAtDamaged32, "位于 {0} 的 JVM 已损坏。\n请重新安装，或将 VELTO_JAVA_HOME 设置为\n已安装的 32 位 JDK 或 JRE。"},
             {ConfigId::messageJvmAtDamaged64, "位于 {0} 的 JVM 已损坏。\n请重新安装，或将 VELTO_JAVA_HOME 设置为\n已安装的 64 位 JDK 或 JRE。"},
             {ConfigId::installerDownloadText, "正在为安装程序下载 Java 运行时环境。这可能需要几分钟。"},
             {ConfigId::installerNoInternet, "无法下载 Java 运行时环境：Windows 的 Internet 功能不可用。请安装 64 位 Java 运行时环境，然后重新运行安装程序。"},
             {ConfigId::installerDownloadFailed, "无法下载 Java 运行时环境。请检查 Internet 连接，然后重新运行安装程序。"},
             {ConfigId::installerJavaFileTitle, "选择 Java 运行时环境的 java.exe"},
             {ConfigId::installerChoiceWithDownload, "在此计算机上找不到合适的 %S 位 Java 运行时环境。请立即下载，或指定已安装的运行时环境的 java.exe。"},
             {ConfigId::installerChoiceWithoutDownload, "在此计算机上找不到合适的 %S 位 Java 运行时环境。请指定已安装的运行时环境的 java.exe。"},
             {ConfigId::installerProgressText, "正在准备安装，请稍候。"},
             {ConfigId::installerDownloadProgress, "%.1f MB / %.1f MB (%.0f%%)，%.0f KB/秒"},
             {ConfigId::installerConnecting, "正在连接下载服务器..."},
             {ConfigId::installerDownloadButton, "下载"},
             {ConfigId::installerLocateButton, "浏览..."},
             {ConfigId::installerCancelButton, "取消"},
             {ConfigId::installerTitle, "安装程序"},
             {ConfigId::installerWindowTimeout, "安装程序未能及时启动。请关闭其他程序，然后重新运行安装程序。"},
             {ConfigId::installerCorrupted, "安装文件已损坏或不完整。请重新下载。"},
             {ConfigId::installerDiskFull, "磁盘空间不足，无法解压安装程序。请在临时文件夹所在的驱动器上释放一些空间，然后重新运行安装程序。"},
             {ConfigId::installerMinVersionLabel, "最低版本"},
             {ConfigId::installerMaxVersionLabel, "最高版本"},
         }},

    };
    // The vector lives to the end of the program, so the text pointers read from it stay valid for
    // every caller.
    return languages;
}

namespace {

// Converts one UTF-8 literal of the table to UTF-16. The result of utf8ToUnits is not checked, so
// every literal here has to be valid UTF-8.
std::wstring units(const char* utf8) {
    std::wstring out;
    utf8ToUnits(utf8, out);
    return out;
}

// "1000-1020, 20001-20014, 20016" from ascending ids.
std::string idRanges(const std::vector<int32_t>& ids) {
    // Precondition: ids ascending and distinct. Ids that are out of order only break runs apart.
    // An equal neighbour is not "one more", so a duplicate is printed again, e.g. {5, 5} gives "5,
    // 5". An empty list gives "".
    std::string out;
    // i is the start of the current run; after the run is written, i jumps past its last id j.
    for (size_t i = 0; i < ids.size();) {
        // j is extended while the next id is exactly one more, so at the end it is the last id of
        // the run.
        size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
        // The separator goes only between runs, never before the first.
        if (!out.empty()) out += ", ";
        out += std::to_string(ids[i]);
        // A run of one id prints alone; two or more print as "first-last". For example, {1000,
        // 1001, 1002, 1005} gives "1000-1002" and then "1005", joined as "1000-1002, 1005".
        if (j > i) out += "-" + std::to_string(ids[j]);
        i = j + 1;
    }
    return out;
}

}  // namespace

// Appends an English UTF-16 entry for every default id the description does not give, and records
// each one in used.ids in English order. It then builds one locale group per prefix of each
// translation, holding that language's texts for the ids not given, and inserts these groups at
// the front of `groups`. When the description gives every English id, it returns early with
// nothing used, and no translations are added.
DefaultsUsed addDefaultMessages(overlay::ConfigEntries& entries, std::vector<overlay::LocaleGroup>& groups) {
    // What the main entries give: every UTF-16 entry, and an 8-bit entry of a
    // message the launchers read with that fallback.
    std::set<int32_t> given;
    // Every UTF-16 entry counts as given, whatever its id.
    for (const auto& [id, value] : entries.wide) given.insert(id);
    // An 8-bit entry counts only for an id in the Either section. Any other 8-bit entry does not
    // stop the UTF-16 default from being added. The std::set removes duplicates when an id appears
    // in both lists.
    for (const auto& [id, value] : entries.narrow)
        if (idSection(id) == IdSection::Either) given.insert(id);

    DefaultsUsed used;
    // languages.front() is English; it supplies the main entries, and languages 1 to 9 supply
    // groups.
    const auto& languages = defaultLanguages();
    for (const DefaultText& text : languages.front().texts) {
        // A message the description gives is never overwritten or duplicated by its default.
        if (given.count(text.id)) continue;
        // The default goes at the end of entries.wide, after the description's own entries.
        entries.wide.emplace_back(text.id, units(text.text));
        used.ids.push_back(text.id);
    }
    // If nothing is defaulted, there is no default line and no translated group, even for a locale
    // the description does not translate.
    if (used.ids.empty()) return used;

    std::vector<overlay::LocaleGroup> translations;
    // Starts at 1 to skip English. Each translation is filtered by `given`, not by used.ids, so a
    // translation carries every id it lists that the description left open.
    for (size_t l = 1; l < languages.size(); ++l) {
        overlay::LocaleGroup group;
        // For example, if the description gives everything except messageOk, each group holds only
        // that one text, such as "OK" for "de".
        for (const DefaultText& text : languages[l].texts)
            if (!given.count(text.id)) group.entries.emplace_back(text.id, units(text.text));
        // One group is pushed per prefix. Simplified Chinese has two prefixes, "zh_CN" and
        // "zh_SG", so it yields two groups with the same entries that differ only in prefix.
        for (const char* prefix : languages[l].prefixes) {
            // The same group object is reused for every prefix; only the prefix changes before
            // each copy is pushed.
            group.prefix = prefix;
            translations.push_back(group);
            // Prefixes are recorded in the order of the languages and their prefix lists, and this
            // order is what defaultsLine prints.
            used.prefixes.push_back(prefix);
        }
    }
    // Before the description's own groups: a later matching group wins.
    groups.insert(groups.begin(), translations.begin(), translations.end());
    // The defaults sit ahead of the description's groups, so a description group for the same
    // prefix comes later and wins on a match.
    return used;
}

// Gives "" when nothing was used. Otherwise, ids {1, 2, 3, 7} with prefixes "de" and "fr" give
// "default messages for ids 1-3, 7 (English; translated for locales de, fr)".
std::string defaultsLine(const DefaultsUsed& used) {
    if (!used.any()) return "";
    std::string prefixes;
    // Joins the prefixes with ", ", putting no separator before the first.
    for (const auto& prefix : used.prefixes) prefixes += (prefixes.empty() ? "" : ", ") + prefix;
    // idRanges expects ascending ids, but used.ids are in English table order, so the ranges come
    // out compact only when the table lists its ids in ascending order.
    return "default messages for ids " + idRanges(used.ids) + " (English; translated for locales " + prefixes +
           ")";
}

// A value inside a locale group is compared with the language whose prefix list holds that exact
// prefix; a value outside groups is compared with English. The first text with the id decides the
// result. For example, "OK" for messageOk is the default in group "de" but not outside groups,
// where English says "Ok".
bool isDefaultText(bool inGroup, const std::string& prefix, int32_t id, const std::wstring& value) {
    for (const DefaultLanguage& language : defaultLanguages()) {
        // The match is exact, so a group prefix such as "de_AT" matches no language, and the
        // function returns false.
        const bool forThis = inGroup ? std::any_of(language.prefixes.begin(), language.prefixes.end(),
                                                   [&prefix](const char* p) { return prefix == p; })
                                     : language.prefixes.empty();
        // Languages not chosen are skipped. A chosen language that lacks the id falls through to
        // the remaining languages and then to false.
        if (!forThis) continue;
        for (const DefaultText& text : language.texts)
            if (text.id == id) return value == units(text.text);
    }
    // Also the result when no language is chosen, e.g. an unknown prefix, or an id that none of
    // the chosen languages lists.
    return false;
}

}  // namespace cvlpack
