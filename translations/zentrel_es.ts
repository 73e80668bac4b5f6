<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>About</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Zentrel 3.0</source>
        <translation>Zentrel 3.0</translation>
    </message>
    <message>
        <source>Zentrel is a simple program
designed to generate random
number/character strings to
be used as passwords

Built with Qt %1</source>
        <translation>Zentrel es un programa sencillo
diseñado para generar cadenas
aleatorias de números y letras
para usarlas como contraseñas

Desarrollado con Qt %1</translation>
    </message>
    <message>
        <source>Made by the Zentrel developers</source>
        <translation>Creado por los desarrolladores de Zentrel</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Argumento inesperado &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>Pruebe &apos;%1 --help&apos; para más información.</translation>
    </message>
    <message>
        <source>Generates strong random passwords.

Saved passwords go to Passwords.txt in the folder Zentrel is started in: from a terminal, the current folder; from the desktop&apos;s menu, the folder the desktop starts programs in, usually your home folder.

The toolkit&apos;s own options work too, among them -style NAME, -reverse and -platform NAME.</source>
        <translation>Genera contraseñas aleatorias robustas.

Las contraseñas guardadas van a Passwords.txt, en la carpeta en la que se inicia Zentrel: desde una terminal, la carpeta actual; desde el menú del escritorio, la carpeta en la que el escritorio inicia los programas, normalmente su carpeta personal.

Las opciones propias del toolkit también funcionan, entre ellas -style NOMBRE, -reverse y -platform NOMBRE.</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>About Zentrel</source>
        <translation>Acerca de Zentrel</translation>
    </message>
</context>
<context>
    <name>Zentrel</name>
    <message>
        <source>Poor</source>
        <translation>Deficiente</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Débil</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Buena</translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation>Excelente</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Generar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Limpiar</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>Guardar todo</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Longitud:</translation>
    </message>
    <message>
        <source>Mixed Case Letters</source>
        <translation>Mayúsculas y minúsculas</translation>
    </message>
    <message>
        <source>Special Characters</source>
        <translation>Caracteres especiales</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Generate failed.</source>
        <translation>Error al generar.</translation>
    </message>
    <message>
        <source>Entropy: %1 bits (%2)</source>
        <translation>Entropía: %L1 bits (%2)</translation>
    </message>
    <message>
        <source>Copied to clipboard.</source>
        <translation>Copiado al portapapeles.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;.</source>
        <translation>Guardado en «%1».</translation>
    </message>
    <message>
        <source>Save failed.</source>
        <translation>Error al guardar.</translation>
    </message>
    <message>
        <source>Passwords</source>
        <translation>Contraseñas</translation>
    </message>
    <message numerus="yes">
        <source>%n password not saved</source>
        <translation>
            <numerusform>%n contraseña sin guardar</numerusform>
            <numerusform>%n contraseñas sin guardar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n passwords not saved</source>
        <translation>
            <numerusform>%n contraseña sin guardar</numerusform>
            <numerusform>%n contraseñas sin guardar</numerusform>
        </translation>
    </message>
    <message>
        <source>Closing after saving…</source>
        <translation>Cerrando tras guardar…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Guardando…</translation>
    </message>
    <message>
        <source>%1 could be read by other users; now only you can read it.</source>
        <translation>Otros usuarios podían leer %1; ahora solo usted puede leerlo.</translation>
    </message>
    <message>
        <source>%1 can be read by other users, and that cannot be changed.</source>
        <translation>Otros usuarios pueden leer %1, y eso no se puede cambiar.</translation>
    </message>
    <message>
        <source>%1 ended in an unfinished line, as a save cut short leaves it; the new passwords start on a line of their own.</source>
        <translation>%1 terminaba en una línea incompleta, como la que deja un guardado interrumpido; las nuevas contraseñas empiezan en una línea propia.</translation>
    </message>
    <message>
        <source>Quit anyway and lose them?</source>
        <translation>¿Salir de todos modos y perderlas?</translation>
    </message>
    <message>
        <source>Clear them anyway and lose them?</source>
        <translation>¿Vaciar de todos modos y perderlas?</translation>
    </message>
    <message>
        <source>%1 could be written or run by other users, though not read; now only you have access to it.</source>
        <translation>Otros usuarios podían escribir o ejecutar %1, aunque no leerlo; ahora solo usted tiene acceso a él.</translation>
    </message>
    <message>
        <source>%1 holds the new passwords, but its folder could not be synced; a power loss soon could still undo the save.</source>
        <translation>%1 contiene las contraseñas nuevas, pero no se pudo sincronizar su carpeta; un corte de luz próximo aún podría deshacer el guardado.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;; its folder could not be synced.</source>
        <translation>Guardado en «%1»; no se pudo sincronizar su carpeta.</translation>
    </message>
</context>
</TS>
